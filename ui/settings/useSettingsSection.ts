// What every preference section of the settings page shares: its own copy of
// the settings row, read once when it opens, and the saving of a partial
// record that the repository merges into the row as stored, so that a save
// of one section never undoes another's.

import { useCallback, useEffect, useRef, useState } from "react";

import { settingsRepository, type AppSettings } from "../data/repositories/settingsRepository";
import { errorMessageOr } from "../shell/api/apiErrors";

export const SAVE_FAILED = "Enregistrement impossible.";

export interface SettingsSection {
  /** The section's copy; null until read (it stays null when the row cannot be read). */
  settings: AppSettings | null;
  /** Edits the copy without storing it (text fields stored when left). */
  editCopy(patch: Partial<AppSettings>): void;
  saving: boolean;
  message: string | null;
  error: string | null;
  setError(error: string | null): void;
  setMessage(message: string | null): void;
  /**
   * Stores `patch`; on success the returned row replaces the copy, `afterSaved`
   * runs with the row stored before and the row returned, and the message
   * becomes `savedMessage`; on failure the error line shows the failure's
   * message and the copy stays. Nothing happens before the row is read or
   * while another save of the section runs. Resolves with the row, or null.
   */
  save(patch: Partial<AppSettings>, afterSaved?: (before: AppSettings, after: AppSettings) => Promise<void>): Promise<AppSettings | null>;
}

export function useSettingsSection(savedMessage: string): SettingsSection {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const stored = useRef<AppSettings | null>(null);
  const busy = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    settingsRepository.create().then(
      (row) => {
        stored.current = row;
        if (mounted.current) setSettings(row);
      },
      () => undefined, // The section keeps its loading line.
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  const editCopy = useCallback((patch: Partial<AppSettings>) => {
    setSettings((current) => (current ? { ...current, ...patch } : current));
  }, []);

  const save = useCallback(
    async (patch: Partial<AppSettings>, afterSaved?: (before: AppSettings, after: AppSettings) => Promise<void>) => {
      const before = stored.current;
      if (!before || busy.current) return null;
      busy.current = true;
      setSaving(true);
      setError(null);
      setMessage(null);
      try {
        const row = await settingsRepository.update(before.id, patch);
        if (row) {
          if (afterSaved) await afterSaved(before, row);
          stored.current = row;
          if (mounted.current) setSettings(row);
        }
        if (mounted.current) setMessage(savedMessage);
        return row;
      } catch (failure) {
        // The copy is unchanged: the switches show the stored values again,
        // a text field keeps what was typed.
        if (mounted.current) setError(errorMessageOr(failure, SAVE_FAILED));
        return null;
      } finally {
        busy.current = false;
        if (mounted.current) setSaving(false);
      }
    },
    [savedMessage],
  );

  return { settings, editCopy, saving, message, error, setError, setMessage, save };
}

