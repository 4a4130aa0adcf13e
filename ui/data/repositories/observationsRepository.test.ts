import { describe, expect, it } from "vitest";
import { makeMeeting, makeObservation } from "../testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { lotsRepository } from "./lotsRepository";
import { observationsRepository } from "./observationsRepository";

let env: RepoTestEnv;
let projectId: string;
let meetingId: string;
useProjectMeetingEnvPerTest((opened) => ({ env, projectId, meetingId } = opened));

const orders = async () => (await env.db.getAllAsync<{ raw_text: string; display_order: number }>("SELECT raw_text, display_order FROM observations ORDER BY raw_text")).map((r) => `${r.raw_text}:${r.display_order}`);

describe("display orders", () => {
  it("places a new observation after the meeting's greatest order; reading the list writes nothing", async () => {
    const lot = await lotsRepository.create({ projectId, number: "01", name: "VRD", displayOrder: 1 });
    await makeObservation(projectId, meetingId, { rawText: "a", displayOrder: 4 });
    const alone = await makeObservation(projectId, meetingId, { rawText: "b", lotId: lot.id });
    expect(alone.displayOrder).toBe(5);
    const c = await makeObservation(projectId, meetingId, { rawText: "c" });
    expect(c.displayOrder).toBe(6);
    const stamps = await env.db.getAllAsync("SELECT id, display_order, updated_at FROM observations ORDER BY id");
    env.mutations.length = 0;
    expect((await observationsRepository.findByMeetingId(meetingId)).map((o) => `${o.rawText}:${o.displayOrder}`)).toEqual(["a:4", "b:5", "c:6"]);
    expect((await observationsRepository.findAll()).map((o) => o.rawText)).toEqual(["a", "b", "c"]);
    expect(env.mutations).toEqual([]);
    expect(await env.db.getAllAsync("SELECT id, display_order, updated_at FROM observations ORDER BY id")).toEqual(stamps);
  });

  it("reads equal display orders by creation time, and a move renumbers their group without making it newer", async () => {
    const made: Record<string, string> = {};
    for (const [text, second] of [["x", "3"], ["y", "1"], ["z", "2"]]) {
      const o = await makeObservation(projectId, meetingId, { rawText: text, displayOrder: 2 });
      await env.db.runAsync("UPDATE observations SET created_at = ?, updated_at = ? WHERE id = ?", [`2026-01-01T00:00:0${second}.000Z`, "2026-01-02T00:00:00.000Z", o.id]);
      made[text] = o.id;
    }
    expect((await observationsRepository.findByMeetingId(meetingId)).map((o) => `${o.rawText}:${o.displayOrder}`)).toEqual(["y:2", "z:2", "x:2"]);
    env.mutations.length = 0;
    await observationsRepository.swapDisplayOrder(made.y, made.z);
    expect(await orders()).toEqual(["x:2", "y:1", "z:0"]);
    expect(env.mutations).toHaveLength(3);
    const stamps = await env.db.getAllAsync<{ updated_at: string }>("SELECT updated_at FROM observations");
    expect(stamps.map((row) => row.updated_at)).toEqual(["2026-01-02T00:00:00.000Z", "2026-01-02T00:00:00.000Z", "2026-01-02T00:00:00.000Z"]);
  });

  it("swaps within a group by renumbering it, and across groups by exchanging the two numbers", async () => {
    const [a, , c] = [
      await makeObservation(projectId, meetingId, { rawText: "a", displayOrder: 0 }),
      await makeObservation(projectId, meetingId, { rawText: "b", displayOrder: 1 }),
      await makeObservation(projectId, meetingId, { rawText: "c", displayOrder: 2 }),
    ];
    const lot = await lotsRepository.create({ projectId, number: "02", name: "Démolition", displayOrder: 2 });
    const d = await makeObservation(projectId, meetingId, { rawText: "d", lotId: lot.id, displayOrder: 7 });
    const before = (await observationsRepository.findById(a.id))!.updatedAt;
    env.mutations.length = 0;
    await observationsRepository.swapDisplayOrder(a.id, c.id);
    expect(await orders()).toEqual(["a:2", "b:1", "c:0", "d:7"]);
    expect(env.mutations).toHaveLength(3);
    await observationsRepository.swapDisplayOrder(a.id, d.id);
    expect(await orders()).toEqual(["a:7", "b:1", "c:0", "d:2"]);
    expect((await observationsRepository.findById(a.id))!.updatedAt).toBe(before);
    await observationsRepository.swapDisplayOrder(a.id, "missing");
    expect(env.mutations).toHaveLength(5);
  });
});

describe("status rules and selections", () => {
  it("records the meeting when marked done, clears it when reopened, lowers a high priority when closed", async () => {
    const o = await makeObservation(projectId, meetingId, { priority: "urgent" });
    const done = await observationsRepository.update(o.id, { status: "done", pdfStrikethrough: true });
    expect(done).toMatchObject({ status: "done", markedDoneAtMeetingId: meetingId, priority: "normal", pdfStrikethrough: true });
    const reopened = await observationsRepository.update(o.id, { status: "todo", priority: "blocking" });
    expect(reopened).toMatchObject({ markedDoneAtMeetingId: null, pdfStrikethrough: false, priority: "blocking" });
    const cancelled = await observationsRepository.update(o.id, { status: "cancelled" });
    expect(cancelled!.priority).toBe("normal");
  });

  it("carries over open statuses and done ones marked at this meeting or later, never none or cancelled", async () => {
    const m2 = await makeMeeting(projectId, 2, "2026-01-12");
    await makeObservation(projectId, m2.id, { rawText: "todo", status: "todo" });
    await makeObservation(projectId, m2.id, { rawText: "none", status: "none" });
    await makeObservation(projectId, m2.id, { rawText: "cancelled", status: "cancelled" });
    await makeObservation(projectId, m2.id, { rawText: "done-here", status: "done" });
    await makeObservation(projectId, m2.id, { rawText: "done-before", status: "done", markedDoneAtMeetingId: meetingId });
    expect((await observationsRepository.findCarryForwardFromMeetingId(m2.id)).map((o) => o.rawText)).toEqual(["todo", "done-here"]);
    expect(await observationsRepository.findCarryForwardFromMeetingId("missing")).toEqual([]);
  });

  it("finds the last used lot of a meeting", async () => {
    expect(await observationsRepository.findLastUsedLotIdForMeeting("  ")).toBeNull();
    await makeObservation(projectId, meetingId, { lotId: " lot-a " });
    expect(await observationsRepository.findLastUsedLotIdForMeeting(meetingId)).toBe("lot-a");
  });
});
