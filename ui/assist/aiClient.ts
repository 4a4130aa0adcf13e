// The client of the cloud service's text assistance (rewrite, correct, note to
// observation, meeting summary); its usage figures come from usageApi. Every
// call goes through the authenticated API client.

import { apiClient } from "../shell/api/apiClient";

export type AiTone = "neutre" | "professionnel" | "ferme" | "dernier_rappel";

export interface AiRewriteRequest {
  rawText: string;
  tone: AiTone;
  lotLabel?: string;
  companyName?: string;
}

export interface AiFromNoteRequest {
  rawText: string;
  lotLabel?: string;
  companyName?: string;
}

/** The answer of the four text endpoints, as read here. */
export interface AiTextResponse {
  formattedText?: unknown;
}

/** The body of a request: members whose value is absent are left out. */
function withoutAbsent<T extends object>(body: T): T {
  return Object.fromEntries(Object.entries(body).filter(([, value]) => value !== undefined && value !== null)) as T;
}

export const aiClient = {
  rewrite: (request: AiRewriteRequest) => apiClient.post<AiTextResponse>("/api/ai/rewrite", withoutAbsent(request)),
  correct: (text: string) => apiClient.post<AiTextResponse>("/api/ai/correct", { rawText: text }),
  fromNote: (request: AiFromNoteRequest) => apiClient.post<AiTextResponse>("/api/ai/from-note", withoutAbsent(request)),
  meetingSummary: (text: string) => apiClient.post<AiTextResponse>("/api/ai/meeting-summary", { rawText: text }),
};
