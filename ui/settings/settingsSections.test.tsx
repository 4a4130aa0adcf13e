// The preference sections on a real account database: partial saves that
// never undo another section, the address lists, a refused save, and the
// header logo on real files.
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

import { harnessControl } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";
import { settingsRepository } from "../data/repositories/settingsRepository";
import { type RepoTestEnv, useRepoTestEnvPerTest } from "../data/testing/repoTestEnv";
import { AiSettingsSection } from "./AiSettingsSection";
import { MailSettingsSection } from "./MailSettingsSection";
import { ReportSettingsSection } from "./ReportSettingsSection";

configure({ asyncUtilTimeout: 10_000 });

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => {
  env = opened;
});
afterEach(() => cleanup());

const checkbox = (label: string) => screen.getByRole<HTMLInputElement>("checkbox", { name: label });
const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
const stored = () => settingsRepository.create();

async function renderSections() {
  render(
    <>
      <AiSettingsSection />
      <ReportSettingsSection />
      <MailSettingsSection />
    </>,
  );
  await screen.findByRole("button", { name: "Enregistrer les paramètres email" });
  await screen.findByRole("button", { name: "Choisir un logo" });
  await screen.findByRole("button", { name: "Tester la connexion IA" });
}

describe("the preference sections", () => {
  it("store only their own fields, so that the e-mail form saved last undoes neither the report nor the AI switch", async () => {
    await renderSections();
    fireEvent.change(field("Destinataires par défaut (À)"), { target: { value: "a@x.fr, b@x.fr;;c@x.fr" } });
    fireEvent.change(field("Modèle d'objet"), { target: { value: "Réunion {{projectName}}" } });

    fireEvent.click(checkbox("Inclure les observations terminées"));
    await screen.findByText("Paramètres rapport enregistrés.");
    // The e-mail form's edits wait for its button.
    expect(await stored()).toMatchObject({ mailDefaultTo: [], pdfShowDoneObservations: true });
    const size = screen.getByLabelText<HTMLSelectElement>("Taille des photos (défaut PDF)");
    expect(Array.from(size.options).map((option) => [option.value, option.text])).toEqual([
      ["small", "Petite"],
      ["medium", "Moyenne"],
      ["large", "Grande"],
    ]);
    fireEvent.change(size, { target: { value: "large" } });
    await waitFor(async () => expect((await stored()).pdfPhotoDisplaySize).toBe("large"));
    await waitFor(() => expect(size.disabled).toBe(false));
    fireEvent.change(screen.getByLabelText("Ton par défaut"), { target: { value: "ferme" } });
    await screen.findByText("Paramètres IA enregistrés.");
    fireEvent.click(checkbox("Synthèse IA (email réunion)"));
    await waitFor(async () => expect((await stored()).enableAiSummary).toBe(false));

    fireEvent.click(screen.getByRole("button", { name: "Enregistrer les paramètres email" }));
    await screen.findByText("Paramètres email enregistrés (synchronisés avec le compte).");

    const row = await stored();
    expect(row).toMatchObject({
      pdfShowDoneObservations: true,
      pdfPhotoDisplaySize: "large",
      aiDefaultTone: "ferme",
      enableAiSummary: false,
      enableAiRewrite: true,
      mailDefaultTo: ["a@x.fr", "b@x.fr", "c@x.fr"],
      mailDefaultCc: [],
      mailSubjectTemplate: "Réunion {{projectName}}",
    });
    expect(env.mutations.filter((m) => m === "app_setting default upsert")).toHaveLength(5);
    // The address text stays as typed; the next opening shows the list joined.
    expect(field("Destinataires par défaut (À)").value).toBe("a@x.fr, b@x.fr;;c@x.fr");
    cleanup();
    render(<MailSettingsSection />);
    expect((await screen.findByLabelText<HTMLInputElement>("Destinataires par défaut (À)")).value).toBe("a@x.fr; b@x.fr; c@x.fr");
  });

  it("show the stored value again after a refused save, and keep a typed footer", async () => {
    await renderSections();
    await env.db.execAsync("CREATE TRIGGER refuse_settings BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
    fireEvent.click(checkbox("Afficher les photos dans le PDF"));
    expect((await screen.findAllByRole("alert"))[0].textContent).toContain("disque plein");
    expect(checkbox("Afficher les photos dans le PDF").checked).toBe(true);

    const footer = field("Mention pied de page PDF (complément)");
    fireEvent.change(footer, { target: { value: "Document confidentiel" } });
    fireEvent.blur(footer);
    await waitFor(() => expect(footer.disabled).toBe(false));
    expect(footer.value).toBe("Document confidentiel");

    await env.db.execAsync("DROP TRIGGER refuse_settings;");
    fireEvent.change(footer, { target: { value: "   " } });
    fireEvent.blur(footer);
    await screen.findByText("Paramètres rapport enregistrés.");
    expect((await stored()).pdfFooterExtraText).toBeNull();
    expect((await stored()).pdfShowPhotos).toBe(true);
  });

  it("pick a logo into the branding folder, replace it (the old file removed) and remove it", async () => {
    const pictures = join(harness.home, "Pictures");
    mkdirSync(pictures, { recursive: true });
    const picked = join(pictures, "Logo.PNG");
    writeFileSync(picked, Buffer.from("89504e470d0a1a0a", "hex"));
    await renderSections();
    expect(screen.getByText("Aucun logo configuré.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Retirer le logo" })).toBeNull();

    const choose = async () => {
      await harnessControl(harness, "dialog.script", { operation: "open", answer: picked });
      fireEvent.click(screen.getByRole("button", { name: "Choisir un logo" }));
      await waitFor(async () => expect((await stored()).pdfHeaderLogoUri).not.toBe(first));
      await screen.findByText("Paramètres rapport enregistrés.");
      return (await stored()).pdfHeaderLogoUri!;
    };
    let first: string | null = null;
    first = await choose();
    expect(first).toMatch(new RegExp(`^${env.root}/settings/branding/pdf-header-logo-[0-9a-f-]{36}\\.png$`));
    expect(existsSync(first)).toBe(true);
    expect(await screen.findByRole("img", { name: "Logo en-tête PDF" })).toBeTruthy();

    const second = await choose();
    expect(existsSync(second)).toBe(true);
    // The replaced file goes once the new value is stored.
    await waitFor(() => expect(existsSync(first!)).toBe(false));

    fireEvent.click(screen.getByRole("button", { name: "Retirer le logo" }));
    await waitFor(async () => expect((await stored()).pdfHeaderLogoUri).toBeNull());
    await waitFor(() => expect(existsSync(second)).toBe(false));
    expect(await screen.findByText("Aucun logo configuré.")).toBeTruthy();
  });

  it("keep the stored logo and its file when the new path cannot be stored", async () => {
    const pictures = join(harness.home, "Pictures");
    mkdirSync(pictures, { recursive: true });
    const picked = join(pictures, "nouveau.png");
    writeFileSync(picked, Buffer.from("89504e470d0a1a0a", "hex"));
    const current = env.writeAccountFile("settings/branding/pdf-header-logo-ancien.png", "png");
    await settingsRepository.update("default", { pdfHeaderLogoUri: current });
    await renderSections();
    await env.db.execAsync("CREATE TRIGGER refuse_settings BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: picked });
    fireEvent.click(screen.getByRole("button", { name: "Choisir un logo" }));
    expect((await screen.findByRole("alert")).textContent).toContain("disque plein");
    await env.db.execAsync("DROP TRIGGER refuse_settings;");
    expect((await stored()).pdfHeaderLogoUri).toBe(current);
    expect(existsSync(current)).toBe(true);
    // The copy stays in the branding folder, referenced by nothing.
    expect(readdirSync(join(env.root, "settings/branding")).filter((name) => name.endsWith(".png"))).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Retirer le logo" })).toBeTruthy();
  });

  it("never remove a previous logo outside the account folder, and preview a web address without reading a file", async () => {
    const elsewhere = env.writeAccountFile("../other-account-logo.png", "png");
    await settingsRepository.update("default", { pdfHeaderLogoUri: elsewhere });
    await renderSections();
    fireEvent.click(screen.getByRole("button", { name: "Retirer le logo" }));
    await waitFor(async () => expect((await stored()).pdfHeaderLogoUri).toBeNull());
    expect(existsSync(elsewhere)).toBe(true);

    cleanup();
    await settingsRepository.update("default", { pdfHeaderLogoUri: "HTTPS://cdn.example.fr/logo.png" });
    render(<ReportSettingsSection />);
    expect((await screen.findByRole<HTMLImageElement>("img", { name: "Logo en-tête PDF" })).src).toBe("https://cdn.example.fr/logo.png");
  });

  it("show a missing logo file as no logo, with the removal still offered", async () => {
    await settingsRepository.update("default", { pdfHeaderLogoUri: `${env.root}/settings/branding/absent.png` });
    render(<ReportSettingsSection />);
    await screen.findByRole("button", { name: "Retirer le logo" });
    expect(screen.getByText("Aucun logo configuré.")).toBeTruthy();
  });
});
