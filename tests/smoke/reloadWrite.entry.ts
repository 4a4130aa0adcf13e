// What the reload-while-writing suite does inside the real window besides
// clicking: it seeds a project whose meeting has observations to carry over,
// and reads back every meeting of it with its carried observations.
import { bindAccountDb, getDb } from "../../ui/data/account/accountDb";
import { makeMeeting, makeObservation, makeProject } from "../../ui/data/testing/repoFixtures";

/** A project with meeting n°1 holding `observations` open observations; gives the project's id. */
async function seedProjectToCarryOver(userId: string, observations: number): Promise<string> {
  await bindAccountDb(userId);
  const project = await makeProject({ name: "Rechargements" });
  const first = await makeMeeting(project.id, 1, "2026-01-05");
  for (let i = 1; i <= observations; i++) await makeObservation(project.id, first.id, { rawText: `Point ${i}` });
  return project.id;
}

/**
 * Every meeting of the project (number, observations), the observations
 * whose meeting does not exist, and whether a write goes through at once.
 */
async function meetingsOfProject(userId: string, projectId: string) {
  await bindAccountDb(userId);
  const db = await getDb();
  const meetings = await db.getAllAsync<{ number: number; observations: number }>(
    "SELECT m.number AS number, (SELECT count(*) FROM observations o WHERE o.meeting_id = m.id) AS observations FROM meetings m WHERE m.project_id = ? ORDER BY m.number, m.created_at;",
    [projectId],
  );
  const orphans = await db.getFirstAsync<{ n: number }>(
    "SELECT count(*) AS n FROM observations o WHERE o.project_id = ? AND NOT EXISTS (SELECT 1 FROM meetings m WHERE m.id = o.meeting_id);",
    [projectId],
  );
  await db.runAsync("UPDATE projects SET updated_at = updated_at WHERE id = ?;", [projectId]);
  return { meetings, orphans: orphans?.n ?? -1 };
}

Object.assign(window, { seedProjectToCarryOver, meetingsOfProject });
