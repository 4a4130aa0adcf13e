import { describe, expect, it } from "vitest";
import { makeProject } from "../../testing/repoFixtures";
import { useProjectEnvPerTest, type RepoTestEnv } from "../../testing/repoTestEnv";
import { projectsRepository } from "../projectsRepository";
import { oprDeliveriesRepository, oprSignaturesRepository } from "./oprDeliveryRecords";
import { oprObservationEventsRepository, oprObservationsRepository } from "./oprObservationsRepository";
import { buildProvisionalOprReference, finalizeOprSessionReference } from "./oprReferences";
import { OPR_SESSION_EMPTY_FIELDS, isOprDocumentLocked, oprDocumentsRepository, oprMediaRepository, oprSessionsRepository } from "./oprRepository";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

const T = "2026-03-01T10:00:00.000Z";
/** A draft session with the next sequence of the project and its provisional reference. */
async function createOprSession({ projectId: owner }: { projectId: string }) {
  const sequence = (await oprSessionsRepository.findByProjectId(owner)).length + 1;
  const project = await projectsRepository.findById(owner);
  return oprSessionsRepository.create({
    projectId: owner,
    sequence,
    reference: buildProvisionalOprReference(project!.reference, sequence, owner),
    title: null,
    status: "draft",
    scheduledAt: null,
    notes: null,
    inspectionScope: null,
    ...OPR_SESSION_EMPTY_FIELDS,
  });
}

const count = async (table: string) => Number((await env.db.getFirstAsync<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n);

async function sessionWithVersion() {
  const session = await createOprSession({ projectId });
  const document = await oprDocumentsRepository.create({ sessionId: session.id, companyId: null, documentType: "pv_opr", scope: "global", title: "PV" });
  const version = await oprDocumentsRepository.createVersion({ documentId: document.id, versionNumber: 1, localUri: "", fileName: "pv.pdf", generatedAt: T });
  return { session, document, version };
}

const reservation = (sessionId: string, sequence = 1) => oprObservationsRepository.create({ sessionId, sequence, nature: "defect", findingText: "Joint fissuré" });

describe("document lock", () => {
  it.each([
    ["no version", null, false],
    ["a failed delivery only", "failed", false],
    ["a confirmed delivery", "sent_confirmed", true],
    ["a refusal", "refused", true],
    ["an absence", "absent", true],
  ] as const)("%s (%s) → locked %s", async (_name, record, locked) => {
    const { document, version } = await sessionWithVersion();
    const target = record === null ? (await oprDocumentsRepository.create({ sessionId: document.sessionId, companyId: null, documentType: "pv_opr", scope: "global", title: "B" })).id : document.id;
    if (record === "failed" || record === "sent_confirmed") {
      await oprDeliveriesRepository.create({ documentVersionId: version.id, recipientEmail: "a@b.fr", status: record, preparedAt: T, sentAt: T, failureReason: "x" });
    } else if (record) {
      await oprSignaturesRepository.create({ documentVersionId: version.id, kind: record, signerName: "M", signedAt: T, refusalReason: "non" });
    }
    expect(await isOprDocumentLocked(target)).toBe(locked);
    if (locked) {
      await expect(oprDocumentsRepository.update(document.id, { title: "x" })).rejects.toThrow("Document OPR immuable après diffusion ou signature.");
      await expect(oprDocumentsRepository.softDelete(document.id)).rejects.toThrow("Document OPR immuable après diffusion ou signature.");
      expect((await oprDocumentsRepository.createVersion({ documentId: document.id, versionNumber: 2, localUri: "", fileName: "v2.pdf", generatedAt: T })).versionNumber).toBe(2);
      expect((await oprDocumentsRepository.findVersions(document.id)).map((v) => v.versionNumber)).toEqual([2, 1]);
    }
  });

  it("refuses a company document without its company, keeps size NULL and sends a delete notice for an unknown id", async () => {
    const session = await createOprSession({ projectId });
    await expect(oprDocumentsRepository.create({ sessionId: session.id, companyId: null, documentType: "pv_opr", scope: "company", title: "X" })).rejects.toThrow(/CHECK constraint failed/);
    const media = await oprMediaRepository.create({ sessionId: session.id, usage: "before", localUri: "/a.jpg", fileName: "a.jpg" });
    expect(media).toMatchObject({ sizeBytes: null, observationId: null });
    env.mutations.length = 0;
    await oprMediaRepository.softDelete("absent");
    expect(env.mutations).toEqual(["opr_media absent delete"]);
  });
});

describe("reservations and their events", () => {
  it("creates with one created event and moves along the table, one event per move", async () => {
    const session = await createOprSession({ projectId });
    env.mutations.length = 0;
    const created = await reservation(session.id);
    expect(created).toMatchObject({ status: "open", title: "Joint fissuré", description: "Joint fissuré", requiredCorrectionText: "Joint fissuré" });
    const moves = [
      { toStatus: "correction_declared", occurredAt: "2099-03-02T00:00:00.000Z" },
      { toStatus: "to_check", occurredAt: "2099-03-03T00:00:00.000Z" },
      { toStatus: "insufficient_rework", occurredAt: "2099-03-04T00:00:00.000Z" },
      { toStatus: "correction_declared", occurredAt: "2099-03-05T00:00:00.000Z" },
      { toStatus: "to_check", occurredAt: "2099-03-06T00:00:00.000Z" },
      { toStatus: "lifted", controllerName: "M. Contrôle", comment: "Conforme", occurredAt: "2099-03-07T00:00:00.000Z" },
    ] as const;
    let last = created;
    for (const move of moves) last = (await oprObservationsRepository.transitionStatus(created.id, move))!;
    expect(last).toMatchObject({ status: "lifted", correctionDeclaredAt: "2099-03-05T00:00:00.000Z" });
    expect(last.liftedAt).toBe("2099-03-07T00:00:00.000Z");
    const events = await oprObservationEventsRepository.findByObservationId(created.id);
    expect(events.map((e) => [e.eventType, e.fromStatus, e.toStatus, e.baseVersion])).toEqual([
      ["created", null, "open", 0],
      ["correction_declared", "open", "correction_declared", 0],
      ["control_requested", "correction_declared", "to_check", 0],
      ["control_rejected", "to_check", "insufficient_rework", 0],
      ["correction_declared", "insufficient_rework", "correction_declared", 0],
      ["control_requested", "correction_declared", "to_check", 0],
      ["lifted", "to_check", "lifted", 0],
    ]);
    expect(env.mutations.filter((m) => m.startsWith("opr_observation_event"))).toHaveLength(7);
    await expect(oprObservationsRepository.transitionStatus(created.id, { toStatus: "open" })).rejects.toThrow("Transition OPR interdite : lifted → open.");
  });

  it("replays a command id without writing, and refuses it on another reservation", async () => {
    const session = await createOprSession({ projectId });
    const a = await reservation(session.id, 1);
    const b = await reservation(session.id, 2);
    await oprObservationsRepository.transitionStatus(a.id, { toStatus: "correction_declared", commandId: " cmd-1 " });
    await oprObservationsRepository.transitionStatus(a.id, { toStatus: "disputed" });
    const eventsBefore = await count("opr_observation_events");
    env.mutations.length = 0;
    const replay = await oprObservationsRepository.transitionStatus(a.id, { toStatus: "correction_declared", commandId: "cmd-1" });
    expect(replay!.status).toBe("disputed");
    expect([await count("opr_observation_events"), env.mutations]).toEqual([eventsBefore, []]);
    await expect(oprObservationsRepository.transitionStatus(b.id, { toStatus: "disputed", commandId: "cmd-1" })).rejects.toThrow("La commande OPR est déjà associée à une autre observation.");
    expect((await oprObservationsRepository.findById(b.id))!.status).toBe("open");
  });

  it("rolls a failed move back whole and refuses status in an update before reading", async () => {
    const session = await createOprSession({ projectId });
    const r = await reservation(session.id);
    await expect(oprObservationsRepository.transitionStatus(r.id, { toStatus: "correction_declared", participantId: "nobody" })).rejects.toThrow(/FOREIGN KEY/);
    expect((await oprObservationsRepository.findById(r.id))!.status).toBe("open");
    expect(await count("opr_observation_events")).toBe(1);
    await expect(oprObservationsRepository.update("absent", { status: "open" })).rejects.toThrow("Utiliser transitionStatus pour modifier le statut OPR.");
    await oprObservationsRepository.softDelete(r.id);
    expect(await oprObservationsRepository.transitionStatus(r.id, { toStatus: "disputed" })).toBeNull();
    expect(await count("opr_observation_events")).toBe(1);
  });

  it("leaves nothing behind when the created event fails", async () => {
    const session = await createOprSession({ projectId });
    await expect(oprObservationsRepository.create({ sessionId: session.id, sequence: 1, nature: "defect", severity: "huge" as never })).rejects.toThrow(/CHECK/);
    expect([await count("opr_observations"), await count("opr_observation_events")]).toEqual([0, 0]);
  });
});

describe("finalisation of the session reference", () => {
  it("finalises once on the first confirmed delivery and two notices, then only the delivery's", async () => {
    const { session, version } = await sessionWithVersion();
    await oprDeliveriesRepository.create({ documentVersionId: version.id, recipientEmail: "a@b.fr", status: "failed", preparedAt: T, failureReason: "Boîte pleine" });
    expect((await oprSessionsRepository.findById(session.id))!.reference).toBe(session.reference);
    env.mutations.length = 0;
    const first = await oprDeliveriesRepository.create({ documentVersionId: version.id, recipientEmail: " a@b.fr ", status: "sent_confirmed", preparedAt: T, sentAt: T });
    expect((await oprSessionsRepository.findById(session.id))!.reference).toBe("OPR-0001");
    expect(env.mutations).toEqual([`opr_delivery ${first.id} upsert`, `opr_session ${session.id} upsert`]);
    env.mutations.length = 0;
    const second = await oprDeliveriesRepository.create({ documentVersionId: version.id, recipientEmail: "a@b.fr", status: "sent_confirmed", preparedAt: T, sentAt: T });
    expect(env.mutations).toEqual([`opr_delivery ${second.id} upsert`]);
    expect(await finalizeOprSessionReference(env.db, version.id)).toBeNull();
  });

  it("refuses a final reference that no longer matches and a version without session, leaving no delivery", async () => {
    const { version } = await sessionWithVersion();
    await oprDeliveriesRepository.create({ documentVersionId: version.id, recipientEmail: "a@b.fr", status: "sent_confirmed", preparedAt: T, sentAt: T });
    await projectsRepository.update(projectId, { reference: "Nouveau" });
    const before = await count("opr_deliveries");
    await expect(oprDeliveriesRepository.create({ documentVersionId: version.id, recipientEmail: "a@b.fr", status: "sent_confirmed", preparedAt: T, sentAt: T })).rejects.toThrow(
      "La référence publique OPR existante est immuable.",
    );
    await expect(finalizeOprSessionReference(env.db, "absent")).rejects.toThrow("La session de la version OPR est introuvable.");
    expect(await count("opr_deliveries")).toBe(before);
  });

  it("rolls the delivery back when the final reference is taken by another project's session", async () => {
    const other = await makeProject({ name: "Autre" });
    await createOprSession({ projectId: other.id });
    const taken = await sessionWithVersion();
    await env.db.runAsync("UPDATE opr_sessions SET reference = 'OPR-0001' WHERE project_id = ?", [other.id]);
    await expect(oprDeliveriesRepository.create({ documentVersionId: taken.version.id, recipientEmail: "a@b.fr", status: "sent_confirmed", preparedAt: T, sentAt: T })).rejects.toThrow(/UNIQUE/);
    expect(await count("opr_deliveries")).toBe(0);
  });
});
