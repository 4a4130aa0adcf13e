import { rmSync, writeFileSync } from "node:fs";
import { beforeEach, describe, expect, it } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { oprDeliveriesRepository } from "../../data/repositories/opr/oprDeliveryRecords";
import { isOprDocumentLocked, oprParticipantsRepository, oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { makeCompany } from "../../data/testing/repoFixtures";
import { useProjectEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { addVersionFile, makeOprVersionFixture, type OprVersionFixture } from "../testing/oprVersionFixture";
import {
  OPR_DECLARED_FAILURE_REASON,
  oprDeliveryAddresses,
  oprMailCompanyLine,
  oprMailSessionDate,
  prepareOprDelivery,
  recordOprDeliveryOutcome,
  type OprDeliveryRecipient,
} from "./oprDeliveryService";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));
beforeEach(() => harnessControl(harness, "email.reset"));

const typed = (email: string): OprDeliveryRecipient => ({ id: "", companyId: null, email });
const launched = () => harnessControl(harness, "email.launched") as Promise<{ clipboard: string[][]; opened: string[]; shown: string[] }>;
const count = async (table: string) => Number((await env.db.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n);
const referenceOf = async (f: OprVersionFixture) => (await oprSessionsRepository.findById(f.session.id))!.reference;

/** The fields of the mailto: address the host opened. */
function mailtoFields(url: string) {
  const [address, query = ""] = url.slice("mailto:".length).split("?");
  const params = new URLSearchParams(query.replace(/\+/g, "%2B"));
  return { to: decodeURIComponent(address), cc: params.get("cc"), bcc: params.get("bcc"), subject: params.get("subject"), body: params.get("body") };
}

describe("message addresses", () => {
  it.each([
    ["the recipient first, as typed, once", " Claire@Ex.fr ", ["claire@ex.fr", "moe@ex.fr"], [], [], "Claire@Ex.fr; moe@ex.fr", "", ""],
    ["no defaults: Cc and Bcc empty", "a@ex.fr", [], [], [], "a@ex.fr", "", ""],
    ["invalid and repeated defaults dropped", "a@ex.fr", ["pas-une-adresse", "b@ex.fr", "B@EX.FR"], ["c@ex.fr", "c@ex.fr", "x"], ["d@ex.fr"], "a@ex.fr; b@ex.fr", "c@ex.fr", "d@ex.fr"],
  ])("%s", (_name, recipient, mailDefaultTo, mailDefaultCc, mailDefaultBcc, to, cc, bcc) => {
    expect(oprDeliveryAddresses(recipient, { mailDefaultTo, mailDefaultCc, mailDefaultBcc })).toEqual({ to, cc, bcc });
  });
});

describe("placeholders", () => {
  it.each([
    ["global", "PV des OPR — Plomberie Martin", ""],
    ["company", "Procès-verbal des OPR — Plomberie Martin", "Entreprise : Plomberie Martin"],
    ["company", "PV - Électricité Dubois - Lot 3", "Entreprise : Électricité Dubois - Lot 3"],
    ["company", "PV des OPR — ", ""],
    ["company", "PV des OPR", ""],
  ] as const)("%s document titled %j gives %j", (scope, title, line) => {
    expect(oprMailCompanyLine({ scope, title })).toBe(line);
  });

  it("writes the planned date as a local short date, empty without one", () => {
    expect(oprMailSessionDate("2026-03-05T09:30")).toBe("05/03/2026");
    expect(oprMailSessionDate(null)).toBe("");
    expect(oprMailSessionDate("  ")).toBe("");
  });
});

describe("preparation", () => {
  it("hands the filled message and the version file to the mail client, storing nothing", async () => {
    const company = await makeCompany("Plomberie Martin", projectId);
    const fixture = await makeOprVersionFixture(env, projectId, { scope: "company", companyId: company.id, title: "Procès-verbal des OPR — Plomberie Martin" });
    await settingsRepository.update("default", { mailDefaultTo: ["moe@ex.fr", "CLAIRE@ex.fr"], mailSignature: "  L’équipe MOE  " });
    const prepared = await prepareOprDelivery(fixture.document, fixture.version, typed(" claire@ex.fr "));

    const sent = await launched();
    expect(sent.clipboard).toEqual([[fixture.version.localUri]]);
    const fields = mailtoFields(sent.opened[0]);
    const project = (await projectsRepository.findById(projectId))!;
    expect(fields.to).toBe("claire@ex.fr;moe@ex.fr");
    expect(fields.subject).toBe(`${project.name} - PV des OPR ${fixture.session.reference}`);
    expect(fields.body!.split("\n")).toEqual([
      "Bonjour,",
      "",
      `Veuillez trouver en pièce jointe le document PV des OPR relatif à l’OPR ${fixture.session.reference} du chantier ${project.name}.`,
      "Date de session : .",
      "Entreprise : Plomberie Martin",
      "",
      "L’équipe MOE",
    ]);
    expect(prepared).toMatchObject({ document: fixture.document, version: fixture.version, recipient: typed(" claire@ex.fr ") });
    expect(await count("opr_deliveries")).toBe(0);
    expect(env.mutations.filter((m) => m.startsWith("opr_"))).toEqual([]);
  });

  it.each<[string, (f: OprVersionFixture) => Promise<OprVersionFixture["version"] | void> | void, string, string?]>([
    ["an address of four characters", () => undefined, "Saisissez une adresse email valide.", "a@b."],
    ["a version file changed by one byte", (f) => writeFileSync(f.version.localUri, "%PDF-1.7 PW"), "Envoi bloqué : fichier altéré."],
    ["a version file removed", (f) => rmSync(f.version.localUri), "Le fichier sélectionné est introuvable."],
    ["a version without content hash", (f) => addVersionFile(env, f.document, projectId, "%PDF v2", ""), "L’empreinte du fichier sélectionné est indisponible."],
    ["a deleted session", (f) => oprSessionsRepository.softDelete(f.session.id), "Session OPR introuvable."],
    ["a deleted project", () => projectsRepository.softDelete(projectId), "Chantier introuvable."],
  ])("refuses %s without opening the mail client", async (_name, change, message, email = "moe@ex.fr") => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const version = (await change(fixture)) || fixture.version;
    await expect(prepareOprDelivery(fixture.document, version, typed(email))).rejects.toThrow(message);
    expect(await launched()).toEqual({ clipboard: [], opened: [], shown: [], composed: [] });
  });

  it("passes on the hand-off's failure", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    await harnessControl(harness, "email.script_launch_failure", { error: "Operation not supported" });
    await expect(prepareOprDelivery(fixture.document, fixture.version, typed("moe@ex.fr"))).rejects.toThrow(/Operation not supported/);
  });
});

describe("declaration", () => {
  it("stores nothing for a cancellation, a failure without touching the reference, and finalises it at the first confirmation", async () => {
    const fixture = await makeOprVersionFixture(env, projectId);
    const provisional = fixture.session.reference;
    expect(provisional).toMatch(/^ABC-OPR-0001-P[A-Z0-9]+$/);
    const prepared = await prepareOprDelivery(fixture.document, fixture.version, typed("  moe@ex.fr "));

    expect(await recordOprDeliveryOutcome(prepared, "cancelled")).toBeNull();
    expect(await count("opr_deliveries")).toBe(0);
    expect(env.mutations).toEqual([]);

    const failed = await recordOprDeliveryOutcome(prepared, "failed");
    expect(failed).toMatchObject({ status: "failed", sentAt: null, failureReason: OPR_DECLARED_FAILURE_REASON, recipientEmail: "moe@ex.fr", preparedAt: prepared.preparedAt });
    expect(await referenceOf(fixture)).toBe(provisional);
    expect(await isOprDocumentLocked(fixture.document.id)).toBe(false);

    env.mutations.length = 0;
    const sent = (await recordOprDeliveryOutcome(prepared, "sent_confirmed"))!;
    expect(sent.sentAt! >= sent.preparedAt).toBe(true);
    expect(sent.failureReason).toBeNull();
    expect(await referenceOf(fixture)).toBe("ABC-OPR-0001");
    expect(env.mutations).toEqual([`opr_delivery ${sent.id} upsert`, `opr_session ${fixture.session.id} upsert`]);
    expect(await isOprDocumentLocked(fixture.document.id)).toBe(true);

    env.mutations.length = 0;
    const again = (await recordOprDeliveryOutcome(prepared, "sent_confirmed"))!;
    expect(env.mutations).toEqual([`opr_delivery ${again.id} upsert`]);
    expect(await referenceOf(fixture)).toBe("ABC-OPR-0001");
    expect((await oprDeliveriesRepository.findByDocumentVersionId(fixture.version.id)).map((d) => d.status)).toEqual(["failed", "sent_confirmed", "sent_confirmed"]);
  });

  it("links the chosen participant and its company, else the document's company", async () => {
    const [plumber, builder] = [await makeCompany("Plomberie Martin", projectId), await makeCompany("Bâtiment Sud", projectId)];
    const fixture = await makeOprVersionFixture(env, projectId, { scope: "company", companyId: builder.id, title: "PV — Bâtiment Sud" });
    const participant = await oprParticipantsRepository.create({ sessionId: fixture.session.id, companyId: plumber.id, category: "enterprise", name: "Paul", email: "paul@ex.fr" } as Parameters<typeof oprParticipantsRepository.create>[0]);
    const chosen = await prepareOprDelivery(fixture.document, fixture.version, { id: participant.id, companyId: plumber.id, email: "paul@ex.fr" });
    expect(await recordOprDeliveryOutcome(chosen, "failed")).toMatchObject({ participantId: participant.id, companyId: plumber.id });
    const edited = await prepareOprDelivery(fixture.document, fixture.version, { id: "", companyId: fixture.document.companyId, email: "paul.martin@ex.fr" });
    expect(await recordOprDeliveryOutcome(edited, "failed")).toMatchObject({ participantId: null, companyId: builder.id });
  });
});
