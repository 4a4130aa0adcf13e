import { describe, expect, it } from "vitest";

import { useDemoCloud } from "../shell/testing/cloudTestEnv";
import { AI_MODE, isOwnKeyAiMode, testAiConnection } from "./aiSettings";

const cloud = useDemoCloud();

describe("the AI mode", () => {
  it("is the cloud service here; byok in any case with blanks around selects the own-key variant", () => {
    expect(AI_MODE).toBe("backend");
    expect(isOwnKeyAiMode()).toBe(false);
    expect(isOwnKeyAiMode("  BYOK ")).toBe(true);
  });

  it("answers the own-key connection test without any request", async () => {
    expect(await testAiConnection("  BYOK ")).toEqual({ ok: false, message: "Le mode BYOK n'est pas encore disponible sur Desktop." });
    expect(await cloud.control.requests()).toEqual([]);
  });
});
