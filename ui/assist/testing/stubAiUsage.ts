// For the tests of pages that show the AI quota line without a cloud service:
// the quota is answered here, so that no request leaves for the development
// port that another test file's fake cloud may be serving.

import { beforeEach, vi } from "vitest";
import { usageApi, type AiUsage } from "../../shell/api/usageApi";

export const STUB_AI_USAGE: AiUsage = { unlimited: false, remaining: 10, usedActions: 0, monthlyLimit: 10, period: "2026-12" };

export function useStubbedAiUsage(usage: AiUsage = STUB_AI_USAGE): void {
  beforeEach(() => {
    vi.spyOn(usageApi, "getUsage").mockResolvedValue(usage);
  });
}
