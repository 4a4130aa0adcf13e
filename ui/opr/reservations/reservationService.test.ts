import { describe, expect, it } from "vitest";

import { oprObservationEventsRepository, oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import type { OprObservation, OprObservationStatus } from "../../data/repositories/opr/oprRecords";
import { oprSessionsRepository } from "../../data/repositories/opr/oprRepository";
import { useProjectEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { createOprSession } from "../sessionService";
import { createOprObservation, summarizeOprObservations, transitionOprObservation, updateOprObservation } from "./reservationService";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

async function newSession() {
  return createOprSession({ projectId });
}

describe("creating reservations", () => {
  it("numbers from 1 past soft-deleted rows, with the session's reference of the moment and the defaults", async () => {
    const session = await newSession();
    const first = await createOprObservation({ sessionId: ` ${session.id} `, findingText: "  Fissure en façade " });
    expect(first).toMatchObject({
      sequence: 1,
      displayOrder: 1,
      publicReference: `${session.reference}-OBS-0001`,
      title: "Fissure en façade",
      findingText: "Fissure en façade",
      description: "Fissure en façade",
      // The row's own fallback: the correction, when absent, is the description.
      requiredCorrectionText: "Fissure en façade",
      status: "open",
      nature: "imperfection",
      severity: "minor",
      accountability: "to_confirm",
      locationId: null,
      dueAt: null,
      liftedAt: null,
    });
    expect(first.observedAt).not.toBeNull();
    const second = await createOprObservation({ sessionId: session.id, findingText: "b" });
    await oprObservationsRepository.softDelete(second.id);
    // A reference made final later is not carried to reservations already made.
    await oprSessionsRepository.update(session.id, { reference: "FINALE-OPR-0001" });
    const third = await createOprObservation({ sessionId: session.id, findingText: "c" });
    expect([third.sequence, third.displayOrder, third.publicReference]).toEqual([3, 3, "FINALE-OPR-0001-OBS-0003"]);
    expect((await oprObservationsRepository.findById(first.id))!.publicReference).toBe(`${session.reference}-OBS-0001`);
  });

  it("pads the number to four digits without cutting a longer one", async () => {
    const session = await newSession();
    await env.db.runAsync(
      "INSERT INTO opr_observations (id, session_id, sequence, title, nature, status, display_order, created_at, updated_at, deleted_at) VALUES ('old', ?, 9999, 't', 'defect', 'open', 9999, 'x', 'x', 'x');",
      [session.id],
    );
    expect((await createOprObservation({ sessionId: session.id, findingText: "x" })).publicReference).toBe(`${session.reference}-OBS-10000`);
  });

  it("takes the finding from the description, then the title; refuses when all three are blank", async () => {
    const session = await newSession();
    const fromDescription = await createOprObservation({ sessionId: session.id, findingText: " ", description: " Joint manquant " });
    expect(fromDescription).toMatchObject({ findingText: "Joint manquant", title: "Joint manquant", description: "Joint manquant", requiredCorrectionText: "Joint manquant" });
    const fromTitle = await createOprObservation({ sessionId: session.id, title: "Porte", requiredCorrectionText: " Régler " });
    expect(fromTitle).toMatchObject({ findingText: "Porte", title: "Porte", description: "Régler", requiredCorrectionText: "Régler" });
    env.mutations.length = 0;
    await expect(createOprObservation({ sessionId: session.id, title: " ", description: "", findingText: "  " })).rejects.toThrow("Le constat de l’observation est obligatoire.");
    await expect(createOprObservation({ sessionId: " ", findingText: "x" })).rejects.toThrow("La session est obligatoire.");
    await expect(createOprObservation({ sessionId: "absente", findingText: "x" })).rejects.toThrow("Session OPR introuvable.");
    expect(env.mutations).toEqual([]);
  });

  it("refuses a meeting observation already converted by a live reservation of the session, not once it is deleted", async () => {
    const session = await newSession();
    const other = await newSession();
    const made = await createOprObservation({ sessionId: session.id, findingText: "x", sourceObservationId: "obs-1" });
    await expect(createOprObservation({ sessionId: session.id, findingText: "y", sourceObservationId: "obs-1" })).rejects.toThrow(
      "Cette observation CR est déjà convertie dans cette session OPR.",
    );
    await createOprObservation({ sessionId: other.id, findingText: "y", sourceObservationId: "obs-1" });
    await oprObservationsRepository.softDelete(made.id);
    expect((await createOprObservation({ sessionId: session.id, findingText: "z", sourceObservationId: "obs-1" })).sequence).toBe(2);
  });
});

describe("editing and moving reservations", () => {
  it("refuses a status key with or without value and a blank finding; edits without an event", async () => {
    const session = await newSession();
    const made = await createOprObservation({ sessionId: session.id, findingText: "x", lotId: null });
    await expect(updateOprObservation(made.id, { status: "lifted" })).rejects.toThrow("Utiliser transitionOprObservation pour modifier le statut.");
    await expect(updateOprObservation(made.id, { status: undefined })).rejects.toThrow("Utiliser transitionOprObservation pour modifier le statut.");
    await expect(updateOprObservation(made.id, { findingText: "  " })).rejects.toThrow("Le constat de l’observation est obligatoire.");
    await expect(updateOprObservation(" ", { title: "x" })).rejects.toThrow("L’observation est obligatoire.");
    const edited = await updateOprObservation(made.id, { findingText: "Reprise enduit", severity: "blocking" });
    expect(edited).toMatchObject({ findingText: "Reprise enduit", severity: "blocking", status: "open" });
    expect(await oprObservationEventsRepository.findByObservationId(made.id)).toHaveLength(1);
    expect(await updateOprObservation("absente", { title: "x" })).toBeNull();
  });

  it("moves through the state machine; a lifting without controller is refused and writes nothing", async () => {
    const session = await newSession();
    const made = await createOprObservation({ sessionId: session.id, findingText: "x" });
    const now = () => new Date().toISOString();
    await transitionOprObservation(made.id, { toStatus: "correction_declared", comment: null, controllerName: null, occurredAt: now() });
    await transitionOprObservation(made.id, { toStatus: "to_check", comment: null, controllerName: null, occurredAt: now() });
    env.mutations.length = 0;
    await expect(transitionOprObservation(made.id, { toStatus: "lifted", comment: "Vu", controllerName: null, occurredAt: now() })).rejects.toThrow(
      "L'identité du contrôleur est obligatoire pour lever une réserve.",
    );
    expect(env.mutations).toEqual([]);
    expect((await oprObservationsRepository.findById(made.id))!.status).toBe("to_check");
    const lifted = await transitionOprObservation(made.id, { toStatus: "lifted", comment: "Vu", controllerName: "M. Durand", occurredAt: now() });
    expect(lifted!.status).toBe("lifted");
    expect(lifted!.liftedAt).not.toBeNull();
    const log = await oprObservationEventsRepository.findByObservationId(made.id);
    expect(log.map((e) => e.toStatus)).toEqual(["open", "correction_declared", "to_check", "lifted"]);
    await expect(transitionOprObservation(" ", { toStatus: "open" })).rejects.toThrow("L’observation est obligatoire.");
    expect(await transitionOprObservation("absente", { toStatus: "open" })).toBeNull();
  });
});

describe("counting reservations", () => {
  it("counts total, active, to check and lifted", () => {
    const of = (...statuses: OprObservationStatus[]) => statuses.map((status) => ({ status }) as OprObservation);
    expect(summarizeOprObservations([])).toEqual({ total: 0, active: 0, toCheck: 0, lifted: 0 });
    expect(summarizeOprObservations(of("open", "to_check", "lifted", "cancelled", "to_check"))).toEqual({ total: 5, active: 3, toCheck: 2, lifted: 1 });
  });
});
