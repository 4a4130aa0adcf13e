// The settings record, read through the repository (which makes sure the row
// exists) on mount and on each refresh.

import { useCallback, useEffect, useRef, useState } from "react";
import { settingsRepository, type AppSettings } from "../data/repositories/settingsRepository";

export interface AppSettingsState {
  /** Null until loaded (or when the read failed). */
  settings: AppSettings | null;
  loading: boolean;
  refresh(): Promise<void>;
}

export function useAppSettings(): AppSettingsState {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [loading, setLoading] = useState(true);
  const mounted = useRef(true);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      const loaded = await settingsRepository.create();
      if (mounted.current) setSettings(loaded);
    } catch {
      // Unread settings leave every AI action offered: the flags count as on.
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  return { settings, loading, refresh };
}

/** An AI flag is on unless the loaded settings say false. */
export function aiFlagOn(settings: AppSettings | null, flag: "enableAiRewrite" | "enableAiSummary"): boolean {
  return settings?.[flag] !== false;
}
