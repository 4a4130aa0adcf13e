// Card "Rapport PDF / Word": what the meeting reports show, each change
// stored at once, and the header logo (pick, replace, remove). The previous
// logo file is removed only once the new path is stored, and only inside the
// account's folder.

import { useRef, useState } from "react";

import type { AppSettings } from "../data/repositories/settingsRepository";
import { PHOTO_DISPLAY_SIZE_OPTIONS } from "../reports/photoSizes";
import { deletePdfHeaderLogoFile, pickPdfHeaderLogo } from "../reports/pdfBrandingLogo";
import { errorMessageOr } from "../shell/api/apiErrors";
import { SectionNotices, SettingCheckbox } from "./SectionNotices";
import { useLogoPreview } from "./useLogoPreview";
import { useSettingsSection } from "./useSettingsSection";

const REPORT_SWITCHES: ReadonlyArray<["pdfShowPhotos" | "pdfShowDoneObservations" | "pdfShowReportedObservations", string]> = [
  ["pdfShowPhotos", "Afficher les photos dans le PDF"],
  ["pdfShowDoneObservations", "Inclure les observations terminées"],
  ["pdfShowReportedObservations", "Inclure les observations déjà reportées"],
];

const trimmedLogo = (settings: AppSettings) => (settings.pdfHeaderLogoUri ?? "").trim();

/** Removes the logo file stored before the save when the save replaced or removed it. */
async function removeReplacedLogo(before: AppSettings, after: AppSettings): Promise<void> {
  const previous = trimmedLogo(before);
  if (previous !== "" && previous !== trimmedLogo(after)) await deletePdfHeaderLogoFile(previous);
}

export function ReportSettingsSection() {
  const section = useSettingsSection("Paramètres rapport enregistrés.");
  const { settings, saving } = section;
  const [picking, setPicking] = useState(false);
  const pickRunning = useRef(false);
  const preview = useLogoPreview(settings?.pdfHeaderLogoUri ?? null);
  if (!settings) return <p className="cv-hint">Chargement des paramètres rapport…</p>;

  const save = (patch: Partial<AppSettings>) => section.save(patch, removeReplacedLogo);

  const chooseLogo = async () => {
    if (pickRunning.current) return;
    pickRunning.current = true;
    setPicking(true);
    section.setError(null);
    try {
      const path = await pickPdfHeaderLogo(settings.pdfHeaderLogoUri ?? undefined);
      if (path !== null) await save({ pdfHeaderLogoUri: path });
    } catch (error) {
      section.setError(errorMessageOr(error, "Import du logo impossible."));
    } finally {
      pickRunning.current = false;
      setPicking(false);
    }
  };

  const storeFooter = (text: string) => {
    const trimmed = text.trim();
    void save({ pdfFooterExtraText: trimmed === "" ? null : trimmed });
  };

  return (
    <div className="cv-form">
      {REPORT_SWITCHES.map(([field, label]) => (
        <SettingCheckbox key={field} label={label} checked={settings[field]} disabled={saving} onChange={(checked) => void save({ [field]: checked })} />
      ))}
      <label className="cv-field">
        Taille des photos (défaut PDF)
        <select value={settings.pdfPhotoDisplaySize} disabled={saving} onChange={(event) => void save({ pdfPhotoDisplaySize: event.target.value as AppSettings["pdfPhotoDisplaySize"] })}>
          {PHOTO_DISPLAY_SIZE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
      <label className="cv-field">
        Mention pied de page PDF (complément)
        <textarea
          rows={2}
          value={settings.pdfFooterExtraText ?? ""}
          disabled={saving}
          onChange={(event) => section.editCopy({ pdfFooterExtraText: event.target.value })}
          onBlur={(event) => storeFooter(event.target.value)}
        />
      </label>
      <h3>Logo en-tête PDF</h3>
      <p className="cv-hint">Image affichée en haut des comptes rendus PDF générés.</p>
      {preview ? <img className="cv-settings-logo-preview" src={preview} alt="Logo en-tête PDF" /> : <p className="cv-hint">Aucun logo configuré.</p>}
      <div className="cv-form-actions cv-form-actions--wrap">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={saving || picking} onClick={() => void chooseLogo()}>
          {picking ? "Ouverture…" : "Choisir un logo"}
        </button>
        {settings.pdfHeaderLogoUri ? (
          <button type="button" className="cv-btn cv-btn--ghost" disabled={saving || picking} onClick={() => void save({ pdfHeaderLogoUri: null })}>
            Retirer le logo
          </button>
        ) : null}
      </div>
      <SectionNotices message={section.message} error={section.error} />
    </div>
  );
}
