// Card "Intelligence artificielle": the writing-assistance preferences of the
// settings row, each stored at its change, and a connection test.

import { useRef, useState } from "react";

import type { AppSettings } from "../data/repositories/settingsRepository";
import { errorMessageOr } from "../shell/api/apiErrors";
import { AI_TONES, testAiConnection } from "./aiSettings";
import { SectionNotices, SettingCheckbox } from "./SectionNotices";
import { useSettingsSection } from "./useSettingsSection";

const AI_SWITCHES: ReadonlyArray<[keyof AppSettings & ("enableAiRewrite" | "enableAiClassification" | "enableAiSummary"), string]> = [
  ["enableAiRewrite", "Réécriture IA (observations)"],
  ["enableAiClassification", "Suggestions IA (métadonnées observation)"],
  ["enableAiSummary", "Synthèse IA (email réunion)"],
];

export function AiSettingsSection() {
  const section = useSettingsSection("Paramètres IA enregistrés.");
  const [testing, setTesting] = useState(false);
  const [testMessage, setTestMessage] = useState<string | null>(null);
  const [testError, setTestError] = useState<string | null>(null);
  const testRunning = useRef(false);
  const { settings, saving } = section;
  if (!settings) return <p className="cv-hint">Chargement des paramètres IA…</p>;

  const save = (patch: Partial<AppSettings>) => {
    setTestMessage(null);
    setTestError(null);
    void section.save(patch);
  };

  const test = async () => {
    if (testRunning.current) return;
    testRunning.current = true;
    setTesting(true);
    setTestError(null);
    setTestMessage(null);
    section.setError(null);
    section.setMessage(null);
    try {
      const result = await testAiConnection();
      setTestMessage(result.message);
      if (!result.ok) setTestError(result.message);
    } catch (error) {
      setTestError(errorMessageOr(error, "Test impossible."));
    } finally {
      testRunning.current = false;
      setTesting(false);
    }
  };

  return (
    <div className="cv-form">
      <label className="cv-field">
        Ton par défaut
        <select value={settings.aiDefaultTone} disabled={saving} onChange={(event) => save({ aiDefaultTone: event.target.value })}>
          {AI_TONES.map((tone) => (
            <option key={tone} value={tone}>
              {tone}
            </option>
          ))}
        </select>
      </label>
      {AI_SWITCHES.map(([field, label]) => (
        <SettingCheckbox key={field} label={label} checked={settings[field] === true} disabled={saving} onChange={(checked) => save({ [field]: checked })} />
      ))}
      <div className="cv-form-actions cv-form-actions--wrap">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={testing || saving} onClick={() => void test()}>
          {testing ? "Test…" : "Tester la connexion IA"}
        </button>
      </div>
      <SectionNotices message={testMessage ?? section.message} error={testError ?? section.error} messageOnlyWithoutError />
    </div>
  );
}
