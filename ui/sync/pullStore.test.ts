import { expect, it } from "vitest";
import { withExclusiveDb } from "../data/db/serial";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { PullStore } from "./pullStore";
import { companyRow, insertRows, projectRow } from "./testing/syncFixtures";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

it("keeps its lookups by value exact as rows are added, moved to another value and removed", async () => {
  await insertRows("projects", [projectRow("p1"), projectRow("p2")]);
  await insertRows("companies", [companyRow("c1", "p1", "A"), companyRow("c2", "p1", "B", { server_id: "srv-c2" }), companyRow("c3", "p2", "C")]);
  await withExclusiveDb(env.db, async (session) => {
    const store = new PullStore(session);
    const ids = async (column: string, value: string) => (await store.rowsWith("companies", column, value)).map((row) => row.id);

    expect(await ids("project_id", "p1")).toEqual(["c1", "c2"]);
    expect(await ids("server_id", "srv-c2")).toEqual(["c2"]);
    store.update("companies", "c2", { project_id: "p2", server_id: "srv-c2b" });
    store.insert("companies", companyRow("c4", "p1", "D", { server_id: "srv-c2" }));
    expect(await ids("project_id", "p1")).toEqual(["c1", "c4"]);
    expect(await ids("project_id", "p2")).toEqual(["c2", "c3"]);
    expect(await ids("server_id", "srv-c2")).toEqual(["c4"]);
    expect(await ids("server_id", "srv-c2b")).toEqual(["c2"]);
    store.delete("companies", "c1");
    store.delete("companies", "c4");
    expect(await ids("project_id", "p1")).toEqual([]);
    expect(await ids("server_id", "srv-c2")).toEqual([]);

    await store.flush();
  });
  expect(await env.db.getAllAsync("SELECT id, project_id, server_id FROM companies ORDER BY id")).toEqual([
    { id: "c2", project_id: "p2", server_id: "srv-c2b" },
    { id: "c3", project_id: "p2", server_id: null },
  ]);
});
