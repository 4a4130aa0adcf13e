import { describe, expect, it } from "vitest";
import { oprParticipantsRepository, oprSessionsRepository } from "../data/repositories/opr/oprRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { useProjectEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { createOprObservation } from "./reservations/reservationService";
import { createOprSession, transitionOprSession, updateOprSession } from "./sessionService";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

describe("sessions", () => {
  it("numbers sessions past soft-deleted ones, with default titles and provisional references", async () => {
    await projectsRepository.update(projectId, { reference: "Rés. Les Érables" });
    const first = await createOprSession({ projectId, title: "   " });
    expect(first).toMatchObject({ sequence: 1, title: "OPR n°1", status: "draft", startedAt: null });
    expect(first.reference).toMatch(/^RES-LES-ERABLES-OPR-0001-P[A-Z0-9]{1,6}$/);
    const second = await createOprSession({ projectId, title: "  Visite bât. A ", notes: " Clés au gardien ", inspectionScope: "  " });
    expect(second).toMatchObject({ title: "Visite bât. A", notes: "Clés au gardien", inspectionScope: null });
    await oprSessionsRepository.softDelete(second.id);
    expect((await createOprSession({ projectId })).sequence).toBe(3);
    await expect(createOprSession({ projectId: " " })).rejects.toThrow("Le chantier est obligatoire.");
    await expect(createOprSession({ projectId: "absent" })).rejects.toThrow("Chantier introuvable.");
  });

  it("moves one step at a time, judged on the stored status", async () => {
    const session = await createOprSession({ projectId });
    await expect(updateOprSession(session.id, { status: undefined })).rejects.toThrow("Utiliser transitionOprSession pour modifier le statut.");
    await transitionOprSession(session.id, "prepared");
    env.mutations.length = 0;
    expect((await transitionOprSession(session.id, "prepared"))!.status).toBe("prepared");
    expect(env.mutations).toEqual([]);
    await expect(transitionOprSession(session.id, "closed")).rejects.toThrow("Transition de session OPR interdite : prepared → closed.");
    const started = await transitionOprSession(session.id, "in_progress");
    expect(started).toMatchObject({ status: "in_progress", closedAt: null });
    expect(started!.startedAt).not.toBeNull();
    const closed = await transitionOprSession(session.id, "closed");
    expect(closed!.startedAt).toBe(started!.startedAt);
    await transitionOprSession(session.id, "archived");
    await expect(transitionOprSession(session.id, "draft")).rejects.toThrow("Transition de session OPR interdite : archived → draft.");
    expect(await transitionOprSession("absent", "prepared")).toBeNull();
  });

  it("rewrites a session on an empty patch with a new time and a notice; a deleted one gives null without either", async () => {
    const session = await createOprSession({ projectId });
    await new Promise((resolve) => setTimeout(resolve, 5));
    env.mutations.length = 0;
    const rewritten = await updateOprSession(session.id, {});
    expect({ ...rewritten, updatedAt: "" }).toEqual({ ...session, updatedAt: "" });
    expect(rewritten!.updatedAt > session.updatedAt).toBe(true);
    await oprSessionsRepository.softDelete(session.id);
    expect(await updateOprSession(session.id, { notes: "x" })).toBeNull();
    expect(env.mutations).toEqual([`opr_session ${session.id} upsert`, `opr_session ${session.id} delete`]);
  });

  it("orders participants by stored category then name and fills their snapshots", async () => {
    const session = await createOprSession({ projectId });
    for (const [category, name] of [["moe", "B"], ["moa", "A"], ["enterprise", "C"]] as const) {
      await oprParticipantsRepository.create({ sessionId: session.id, category, name, role: "Chef", email: "c@d.fr" } as never);
    }
    const list = await oprParticipantsRepository.findBySessionId(session.id);
    expect(list.map((p) => p.category)).toEqual(["enterprise", "moa", "moe"]);
    expect(list[0]).toMatchObject({ roleSnapshot: "Chef", emailSnapshot: "c@d.fr", attendanceStatus: "unspecified" });
  });

  /**
   * A trigger that makes the outer COMMIT fail: it adds a row whose deferred
   * foreign key points nowhere, so the whole write is rolled back at COMMIT.
   */
  async function failCommitOn(event: string): Promise<void> {
    await env.db.execAsync(
      `CREATE TABLE IF NOT EXISTS commit_guard (parent TEXT REFERENCES nowhere_parent(id) DEFERRABLE INITIALLY DEFERRED);
       CREATE TABLE IF NOT EXISTS nowhere_parent (id TEXT PRIMARY KEY);
       CREATE TRIGGER fail_commit AFTER ${event} BEGIN INSERT INTO commit_guard (parent) VALUES ('absent'); END;`,
    );
  }

  it.each<[string, string, (sessionId: string) => Promise<unknown>]>([
    ["a session's creation", "INSERT ON opr_sessions", () => createOprSession({ projectId })],
    ["a session's move", "UPDATE ON opr_sessions", (id) => transitionOprSession(id, "prepared")],
    ["a reservation's creation", "INSERT ON opr_observations", (id) => createOprObservation({ sessionId: id, findingText: "Fissure" })],
  ])("announces nothing for %s rolled back at its outer COMMIT", async (_name, event, write) => {
    const session = await createOprSession({ projectId });
    await failCommitOn(event);
    env.mutations.length = 0;
    await expect(write(session.id)).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(env.mutations).toEqual([]);
    await env.db.execAsync("DROP TRIGGER fail_commit;");
    await write(session.id);
    expect(env.mutations.length).toBeGreaterThan(0);
  });
});
