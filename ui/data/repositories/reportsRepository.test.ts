import { describe, expect, it } from "vitest";
import { useProjectMeetingEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";
import { reportsRepository } from "./reportsRepository";

let env: RepoTestEnv;
let projectId: string;
let meetingId: string;
useProjectMeetingEnvPerTest((opened) => ({ env, projectId, meetingId } = opened));

describe("reports", () => {
  it("lists the latest generated first and reports each write", async () => {
    const base = { projectId, meetingId, number: 1, title: "CR 1", localPdfUri: "a.pdf", fileName: "a.pdf" };
    const first = await reportsRepository.create({ ...base, generatedAt: "2026-01-05T10:00:00.000Z" });
    const second = await reportsRepository.create({ ...base, generatedAt: "2026-01-06T10:00:00.000Z", localDocxUri: "a.docx" });
    expect(first.localDocxUri).toBeNull();
    expect((await reportsRepository.findLatestByMeetingId(meetingId))!.id).toBe(second.id);
    const sent = await reportsRepository.update(second.id, { sentAt: "2026-01-07T00:00:00.000Z" });
    expect(sent).toMatchObject({ sentAt: "2026-01-07T00:00:00.000Z", localDocxUri: "a.docx" });
    await reportsRepository.softDelete(second.id);
    expect((await reportsRepository.findByMeetingId(meetingId)).map((r) => r.id)).toEqual([first.id]);
    expect(env.mutations).toEqual([`report ${first.id} upsert`, `report ${second.id} upsert`, `report ${second.id} upsert`, `report ${second.id} delete`]);
  });
});
