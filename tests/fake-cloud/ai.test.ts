// @vitest-environment node
// The fake cloud's text assistance routes over real HTTP.
import { beforeAll, describe, expect, it } from "vitest";
import type { FakeCloudControl } from "./control-client.mjs";
import type { FakeCloud } from "./server.mjs";
import { cloudCall, useFakeCloud } from "./test-helpers";

const ALICE = { email: "alice@example.test", password: "alice-pass" };
const fixture = useFakeCloud([ALICE]);
let cloud: FakeCloud;
let control: FakeCloudControl;
let token: string;
beforeAll(() => {
  ({ cloud, control } = fixture);
});

async function signIn() {
  const answer = await cloudCall(cloud.url, "POST", "/api/auth/login", { body: { ...ALICE, client_platform: "desktop", device_label: "PC" } });
  token = (answer.body as { access: string }).access;
}
const usage = () => cloudCall(cloud.url, "GET", "/api/usage", { token }).then((answer) => answer.body);
const ai = (path: string, body: unknown) => cloudCall(cloud.url, "POST", `/api/ai/${path}`, { token, body });

describe("text assistance", () => {
  it("counts each answered call against the month and refuses once none is left", async () => {
    await signIn();
    await control.setAiUsage({ monthlyLimit: 2 });
    expect(await ai("correct", { rawText: "chape fissurée" })).toEqual({ status: 200, body: { formattedText: "Chape fissurée." } });
    expect((await ai("rewrite", { rawText: "x", tone: "ferme" })).status).toBe(200);
    expect(await usage()).toEqual({ unlimited: false, remaining: 0, usedActions: 2, monthlyLimit: 2, period: "2026-12" });
    expect(await ai("from-note", { rawText: "x" })).toEqual({ status: 429, body: { code: "AI_QUOTA_EXCEEDED", message: expect.any(String) } });
    await control.setAiUsage({ unlimited: true });
    expect((await ai("meeting-summary", { rawText: "- a\n- b" })).body).toEqual({ formattedText: "- 2 observation(s) passée(s) en revue." });
    expect(await usage()).toMatchObject({ unlimited: true, remaining: null });
  });

  it("checks bodies and the bearer token, and answers queued bodies as given", async () => {
    await signIn();
    const refused = await ai("rewrite", { rawText: " ", tone: "poli", lotLabel: 3 });
    expect(refused.status).toBe(400);
    expect(Object.keys((refused.body as { errors: object }).errors).sort()).toEqual(["lotLabel", "rawText", "tone"]);
    expect((await cloudCall(cloud.url, "GET", "/api/usage")).status).toBe(401);
    await control.queueAiAnswer({ endpoint: "correct", body: { other: 1 } });
    expect((await ai("rewrite", { rawText: "a", tone: "neutre" })).body).toEqual({ formattedText: expect.stringContaining("A.") });
    expect((await ai("correct", { rawText: "a" })).body).toEqual({ other: 1 });
    const logged = await control.requests("/api/ai/correct");
    expect(logged.map((request) => request.body)).toEqual([{ rawText: "a" }]);
  });
});
