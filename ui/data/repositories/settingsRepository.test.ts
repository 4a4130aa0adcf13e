import { describe, expect, it } from "vitest";
import { withTransaction } from "../db/transaction";
import { DEFAULT_MAIL_BODY_TEMPLATE, DEFAULT_MAIL_SUBJECT_TEMPLATE } from "../rules/mailTemplates";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { appSettingsFromSyncData, appSettingsToSyncData } from "./appSettingsSync";
import { settingsRepository } from "./settingsRepository";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

/** `promise`, or a failure once `ms` milliseconds have passed. */
function within<T>(ms: number, promise: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => (timer = setTimeout(() => reject(new Error(`still waiting after ${ms} ms`)), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

describe("settings", () => {
  it("creates the row with every default once and never reports the seeding", async () => {
    const settings = await settingsRepository.create();
    expect(settings).toMatchObject({
      id: "default",
      aiProvider: "openai",
      aiBaseUrl: null,
      aiModel: "gpt-4o-mini",
      aiDefaultTone: "professionnel",
      enableAiRewrite: true,
      mailDefaultTo: [],
      mailSubjectTemplate: DEFAULT_MAIL_SUBJECT_TEMPLATE,
      mailBodyTemplate: DEFAULT_MAIL_BODY_TEMPLATE,
      mailSignature: "",
      mailBodyIsHtml: false,
      pdfPhotosPerPage: 4,
      pdfPhotoDisplaySize: "medium",
      pdfShowDoneObservations: false,
      pdfShowReportedObservations: true,
      pdfHeaderLogoUri: null,
    });
    await settingsRepository.create();
    expect(await settingsRepository.findAll()).toHaveLength(1);
    expect(await settingsRepository.findById("other")).toBeNull();
    expect(env.mutations).toEqual([]);
    await expect(settingsRepository.softDelete("default")).rejects.toThrow("Suppression des paramètres non autorisée");
  });

  it("stores lists as JSON, reports the change, and keeps concurrent updates of different fields", async () => {
    await Promise.all([settingsRepository.update("default", { mailDefaultTo: ["a@b.fr"] }), settingsRepository.update("default", { pdfPhotosPerPage: 2 })]);
    const row = await env.db.getFirstAsync<{ mail_default_to_json: string; pdf_photos_per_page: number }>("SELECT mail_default_to_json, pdf_photos_per_page FROM app_settings");
    expect(row).toEqual({ mail_default_to_json: '["a@b.fr"]', pdf_photos_per_page: 2 });
    expect(env.mutations).toEqual(["app_setting default upsert", "app_setting default upsert"]);
    expect(await settingsRepository.update("nope", { aiModel: "x" })).toBeNull();
  });

  it("finishes an update through a transaction's handle while a shared-handle update waits for that transaction", async () => {
    await settingsRepository.create();
    let waiting: Promise<unknown> = Promise.resolve();
    const transaction = withTransaction(env.db, async (tx) => {
      waiting = settingsRepository.update("default", { pdfPhotosPerPage: 2 });
      await settingsRepository.using(tx).update("default", { mailSignature: "Cordialement" });
    });
    await within(5000, transaction);
    await within(5000, waiting);
    expect(await settingsRepository.findById("default")).toMatchObject({ pdfPhotosPerPage: 2, mailSignature: "Cordialement" });
  });

  it.each([
    [7, 4],
    [0, 1],
    ["beaucoup", 4],
    [2.6, 3],
  ])("stores %j photos per page from the cloud as %j", (value, stored) => {
    expect(appSettingsFromSyncData({ pdfPhotosPerPage: value }, "default", {}).pdf_photos_per_page).toBe(stored);
  });

  it("reads missing cloud switches with their defaults and maps the row to the cloud record", async () => {
    const values = appSettingsFromSyncData({ mailDefaultTo: "x" }, "default", { server_id: "s" });
    expect(values).toMatchObject({ id: "default", server_id: "s", enable_ai_rewrite: 1, mail_body_is_html: 0, mail_default_to_json: "[]", ai_default_tone: "professionnel", pdf_photo_display_size: "medium" });
    await settingsRepository.create();
    const record = appSettingsToSyncData((await env.db.getFirstAsync("SELECT * FROM app_settings"))!);
    expect(record).toMatchObject({ enableAiRewrite: true, mailDefaultTo: [], pdfPhotoDisplaySize: "medium" });
    expect(record).not.toHaveProperty("aiProvider");
  });
});
