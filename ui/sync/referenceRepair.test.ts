import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { withPullSession } from "./pullSession";
import { LOCAL_REFERENCE_REPAIR_STATEMENTS, repairLocalReferences } from "./referenceRepair";
import { attendeeRow, companyRow, insertRows, lotRow, meetingRow, observationRow, photoRow, projectRow, reportRow, T0 } from "./testing/syncFixtures";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

let warnings: unknown[][];
beforeEach(() => {
  warnings = [];
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args));
});
afterEach(() => vi.restoreAllMocks());

const opr = (row: Record<string, unknown>) => ({ created_at: T0, updated_at: T0, ...row });

/** Rows whose references point at nothing ("gone"), at blank values, or at rows that exist (soft-deleted ones too). */
async function seedDanglingReferences(): Promise<void> {
  await env.db.execAsync("PRAGMA foreign_keys = OFF;");
  await insertRows("projects", [projectRow("p1")]);
  await insertRows("meetings", [meetingRow("m1", "p1")]);
  await insertRows("companies", [companyRow("c1", "gone", "A"), companyRow("c2", "  ", "B"), companyRow("c3", "p1", "C"), companyRow("cDel", "p1", "D", { deleted_at: T0 })]);
  await insertRows("lots", [lotRow("l1", "p1", { company_id: "gone" }), lotRow("l2", "p1", { company_id: "cDel" })]);
  await insertRows("meeting_attendees", [attendeeRow("a1", "m1", { company_id: "gone" })]);
  await insertRows("observations", [
    observationRow("o1", "p1", "m1", { carried_from_observation_id: "gone" }),
    observationRow("o2", "p1", "m1", { marked_done_at_meeting_id: "gone" }),
    observationRow("o3", "", "m1"),
    observationRow("o4", "", "gone"),
  ]);
  await insertRows("photos", [photoRow("ph1", "p1", { meeting_id: "gone" }), photoRow("ph2", "p1", { observation_id: "gone", meeting_id: "m1" })]);
  await insertRows("reports", [reportRow("r1", "", "m1")]);
  await insertRows("opr_sessions", [opr({ id: "s1", project_id: "p1", sequence: 1, reference: "OPR-1" })]);
  await insertRows("opr_locations", [opr({ id: "loc1", session_id: "s1", parent_id: "gone", name: "A" }), opr({ id: "loc2", session_id: "s1", parent_id: "", name: "B" })]);
  await insertRows("opr_participants", [opr({ id: "pa1", session_id: "s1", company_id: "gone", category: "enterprise", name: "P" })]);
  await insertRows("opr_observations", [opr({ id: "ob1", session_id: "s1", location_id: "gone", lot_id: "gone", company_id: "gone", sequence: 1, title: "R", nature: "defect" })]);
  await insertRows("opr_media", [opr({ id: "me1", session_id: "s1", observation_id: "gone", document_version_id: "gone", local_uri: "", file_name: "x.jpg" })]);
  await insertRows("opr_documents", [opr({ id: "d1", session_id: "s1", company_id: "gone", document_type: "pv_opr", scope: "global", title: "PV" })]);
  await env.db.execAsync("PRAGMA foreign_keys = ON;");
}

const values = (sql: string) => env.db.getAllAsync(sql);

describe("local reference repair", () => {
  it("runs 17 statements that clear dangling references and fill empty projects from the meeting", async () => {
    expect(LOCAL_REFERENCE_REPAIR_STATEMENTS).toHaveLength(17);
    await seedDanglingReferences();
    await repairLocalReferences();
    expect(await values("SELECT id, project_id FROM companies ORDER BY id")).toEqual([
      { id: "c1", project_id: null },
      { id: "c2", project_id: "  " },
      { id: "c3", project_id: "p1" },
      { id: "cDel", project_id: "p1" },
    ]);
    expect(await values("SELECT id, company_id FROM lots ORDER BY id")).toEqual([
      { id: "l1", company_id: null },
      { id: "l2", company_id: "cDel" },
    ]);
    expect(await values("SELECT company_id FROM meeting_attendees")).toEqual([{ company_id: null }]);
    expect(await values("SELECT id, meeting_id, observation_id FROM photos ORDER BY id")).toEqual([
      { id: "ph1", meeting_id: null, observation_id: null },
      { id: "ph2", meeting_id: "m1", observation_id: null },
    ]);
    expect(await values("SELECT id, project_id, carried_from_observation_id AS c, marked_done_at_meeting_id AS d FROM observations ORDER BY id")).toEqual([
      { id: "o1", project_id: "p1", c: null, d: null },
      { id: "o2", project_id: "p1", c: null, d: null },
      { id: "o3", project_id: "p1", c: null, d: null },
      { id: "o4", project_id: "", c: null, d: null },
    ]);
    expect(await values("SELECT project_id FROM reports")).toEqual([{ project_id: "p1" }]);
    expect(await values("SELECT id, parent_id FROM opr_locations ORDER BY id")).toEqual([
      { id: "loc1", parent_id: null },
      { id: "loc2", parent_id: null },
    ]);
    expect(await values("SELECT company_id FROM opr_participants")).toEqual([{ company_id: null }]);
    expect(await values("SELECT location_id, lot_id, company_id FROM opr_observations")).toEqual([{ location_id: null, lot_id: null, company_id: null }]);
    expect(await values("SELECT observation_id, document_version_id FROM opr_media")).toEqual([{ observation_id: null, document_version_id: null }]);
    expect(await values("SELECT company_id FROM opr_documents")).toEqual([{ company_id: null }]);
    expect(await values("SELECT updated_at FROM observations GROUP BY updated_at")).toEqual([{ updated_at: T0 }]);
    expect(env.mutations).toEqual([]);
  });

  it("stops at a statement the database refuses, keeping the ones before it", async () => {
    await seedDanglingReferences();
    await env.db.execAsync("PRAGMA foreign_keys = OFF;");
    await insertRows("opr_documents", [opr({ id: "d2", session_id: "s1", company_id: "gone", document_type: "pv_opr", scope: "company", title: "PV entreprise" })]);
    await env.db.execAsync("PRAGMA foreign_keys = ON;");
    await expect(repairLocalReferences()).rejects.toThrow(/CHECK constraint failed/);
    expect(await values("SELECT company_id FROM opr_participants")).toEqual([{ company_id: null }]);
    expect(await values("SELECT company_id FROM opr_documents ORDER BY id")).toEqual([{ company_id: "gone" }, { company_id: "gone" }]);
  });

  it("is logged and passed over when it fails after a pull", async () => {
    await seedDanglingReferences();
    await env.db.execAsync("PRAGMA foreign_keys = OFF;");
    await insertRows("opr_documents", [opr({ id: "d2", session_id: "s1", company_id: "gone", document_type: "pv_opr", scope: "company", title: "PV entreprise" })]);
    await env.db.execAsync("PRAGMA foreign_keys = ON;");
    expect(await withPullSession(async (session) => (await session.getFirstAsync("PRAGMA foreign_keys"))?.foreign_keys)).toBe(0);
    expect(warnings.map((args) => [String(args[1]).replace(/^\S+ /, ""), Object.keys(args[2] as object)])).toEqual([["Réparation FK post-pull ignorée", ["error"]]]);
    expect(await env.db.getFirstAsync("PRAGMA foreign_keys")).toEqual({ foreign_keys: 1 });
  });
});
