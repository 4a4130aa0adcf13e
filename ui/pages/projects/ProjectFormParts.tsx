// The pieces that the creation and edit forms of a project share.

import { Link } from "react-router";

import { useBroughtIntoView } from "../../shell/components/useBroughtIntoView";
import { RequiredNameField } from "../companies/CompanyFields";
import { ownerContactHint, type ProjectOwnerChoice } from "./projectOwner";
import type { FieldBinder } from "./useProjectForm";

export function ProjectNameField({ label, placeholder, error, bind }: { label: string; placeholder?: string; error: string | null; bind: FieldBinder }) {
  return <RequiredNameField label={label} errorId="cv-project-name-error" error={error} input={{ ...bind("name"), placeholder }} />;
}

export function ProjectLocationFields({ bind }: { bind: FieldBinder }) {
  return (
    <>
      <h2>Localisation</h2>
      <label>
        Adresse
        <input {...bind("address")} />
      </label>
      <div className="cv-form-row">
        <label>
          Code postal
          <input {...bind("postalCode")} />
        </label>
        <label>
          Ville
          <input {...bind("city")} />
        </label>
      </div>
    </>
  );
}

export function ProjectNotesField({ bind }: { bind: FieldBinder }) {
  return (
    <>
      <h2>Description</h2>
      <label>
        Notes
        <textarea rows={4} {...bind("notes")} />
      </label>
    </>
  );
}

export interface ProjectOwnerSectionProps {
  owner: ProjectOwnerChoice | null;
  /** Disables the buttons (a save runs). */
  disabled: boolean;
  /** No buttons at all (an archived project). */
  readOnly?: boolean;
  /** Shown without an owner, when given. */
  emptyHint?: string;
  onChoose(): void;
  onRemove(): void;
}

export function ProjectOwnerSection({ owner, disabled, readOnly = false, emptyHint, onChoose, onRemove }: ProjectOwnerSectionProps) {
  return (
    <>
      <h2>Maître d'ouvrage</h2>
      {readOnly ? null : (
        <div>
          <button type="button" className="cv-btn cv-btn--secondary" disabled={disabled} onClick={onChoose}>
            {owner ? `MOA : ${owner.name}` : "Choisir un maître d'ouvrage"}
          </button>
        </div>
      )}
      {owner ? (
        <div className="cv-card cv-card--subtle">
          <strong>{owner.name}</strong>
          <p className="cv-hint">{ownerContactHint(owner)}</p>
          {readOnly ? null : (
            <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" disabled={disabled} onClick={onRemove}>
              Retirer le MOA
            </button>
          )}
        </div>
      ) : emptyHint ? (
        <p className="cv-hint">{emptyHint}</p>
      ) : null}
    </>
  );
}

export function ProjectFormError({ error }: { error: string | null }) {
  const line = useBroughtIntoView<HTMLParagraphElement>(error);
  return error ? (
    <p ref={line} className="cv-form__error" role="alert">
      {error}
    </p>
  ) : null;
}

export interface ProjectFormActionsProps {
  cancelTo: string;
  saving: boolean;
  label: string;
  busyLabel: string;
}

export function ProjectFormActions({ cancelTo, saving, label, busyLabel }: ProjectFormActionsProps) {
  return (
    <div className="cv-form-actions">
      <Link className="cv-btn cv-btn--secondary" to={cancelTo}>
        Annuler
      </Link>
      <button type="submit" className="cv-btn cv-btn--primary" disabled={saving}>
        {saving ? busyLabel : label}
      </button>
    </div>
  );
}
