// Where the writing assistance runs and how the settings page tests it.
// This program always uses the cloud service for the signed-in user; the
// own-key mode ("byok") is not offered on this computer.

import { errorMessage } from "../shell/api/apiClient";
import { usageApi } from "../shell/api/usageApi";

export const AI_MODE: string = "backend";

export const AI_TONES = ["neutre", "professionnel", "ferme", "dernier_rappel"] as const;

/** True when the mode, trimmed and in lower case, is "byok". */
export function isOwnKeyAiMode(mode: string = AI_MODE): boolean {
  return mode.trim().toLowerCase() === "byok";
}

export interface AiConnectionTestResult {
  ok: boolean;
  message: string;
}

/** Asks the cloud service for the quota (any answer counts, a used-up quota too); never rejects. */
export async function testAiConnection(mode: string = AI_MODE): Promise<AiConnectionTestResult> {
  if (isOwnKeyAiMode(mode)) return { ok: false, message: "Le mode BYOK n'est pas encore disponible sur Desktop." };
  try {
    await usageApi.getUsage();
    return { ok: true, message: "Connexion au serveur IA validée." };
  } catch (error) {
    return { ok: false, message: errorMessage(error) };
  }
}
