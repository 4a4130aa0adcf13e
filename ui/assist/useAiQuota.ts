// The account's monthly AI quota, read on mount and on each refresh. A failed
// read shows on the quota line and never blocks the AI actions.

import { useCallback, useEffect, useRef, useState } from "react";
import { usageApi, type AiUsage } from "../shell/api/usageApi";
import { aiQuotaLabel, isAiQuotaExhausted } from "./aiProposals";

export interface AiQuotaState {
  usage: AiUsage | null;
  loading: boolean;
  error: string | null;
  label: string | null;
  quotaExhausted: boolean;
  refresh(): Promise<void>;
}

/** The failure's own message when it is an error object, else "Quota IA indisponible.". */
function quotaErrorText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null) {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === "string" && message.trim() !== "") return message;
  }
  return "Quota IA indisponible.";
}

export function useAiQuota(): AiQuotaState {
  const [usage, setUsage] = useState<AiUsage | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Only the latest read may set the state: an older answer arriving late is dropped.
  const latestRead = useRef(0);

  const refresh = useCallback(async () => {
    const read = ++latestRead.current;
    setLoading(true);
    setError(null);
    try {
      const next = await usageApi.getUsage();
      if (read === latestRead.current) setUsage(next);
    } catch (failure) {
      if (read !== latestRead.current) return;
      setUsage(null);
      setError(quotaErrorText(failure));
    } finally {
      if (read === latestRead.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void refresh();
    return () => {
      latestRead.current += 1;
    };
  }, [refresh]);

  return { usage, loading, error, label: aiQuotaLabel(usage), quotaExhausted: isAiQuotaExhausted(usage), refresh };
}
