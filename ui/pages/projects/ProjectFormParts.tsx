// The pieces that the creation and edit forms of a project share.

import type { ChangeEvent } from "react";
import { Link } from "react-router";

import { trimOrNull } from "../../data/db/ids";
import type { Project, ProjectInput } from "../../data/repositories/projectsRepository";
import { ownerContactHint, type ProjectOwnerChoice } from "./projectOwner";

export interface ProjectFormValues {
  name: string;
  reference: string;
  address: string;
  postalCode: string;
  city: string;
  notes: string;
}

export const EMPTY_PROJECT_FORM: ProjectFormValues = { name: "", reference: "", address: "", postalCode: "", city: "", notes: "" };

/** The project's texts as form values, absent ones as empty text. */
export function projectFormValues(project: Project): ProjectFormValues {
  return {
    name: project.name,
    reference: project.reference ?? "",
    address: project.address ?? "",
    postalCode: project.postalCode ?? "",
    city: project.city ?? "",
    notes: project.description ?? "",
  };
}

/** The form's texts as stored: the name trimmed, the others trimmed or null when empty. */
export function projectTextFields(values: ProjectFormValues): Pick<ProjectInput, "name" | "reference" | "address" | "postalCode" | "city" | "description"> {
  return {
    name: values.name.trim(),
    reference: trimOrNull(values.reference),
    address: trimOrNull(values.address),
    postalCode: trimOrNull(values.postalCode),
    city: trimOrNull(values.city),
    description: trimOrNull(values.notes),
  };
}

export const NAME_REQUIRED = "Le nom du chantier est obligatoire";

/** When a write finds its project gone (archived or removed meanwhile). */
export const PROJECT_GONE = "Ce chantier n'existe plus ou a été archivé.";

export interface FieldBinder {
  (key: keyof ProjectFormValues): { value: string; disabled: boolean; onChange(event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>): void };
}

/** A binder of the form's text fields to `values`, disabled while `disabled`. */
export function fieldBinder(values: ProjectFormValues, setValues: (next: ProjectFormValues) => void, disabled: boolean): FieldBinder {
  return (key) => ({ value: values[key], disabled, onChange: (event) => setValues({ ...values, [key]: event.target.value }) });
}

export function ProjectNameField({ label, placeholder, error, bind }: { label: string; placeholder?: string; error: string | null; bind: FieldBinder }) {
  return (
    <>
      <label>
        {label}
        <input {...bind("name")} placeholder={placeholder} aria-invalid={error ? true : undefined} aria-describedby={error ? "cv-project-name-error" : undefined} />
      </label>
      {error ? (
        <p id="cv-project-name-error" className="cv-form__error" role="alert">
          {error}
        </p>
      ) : null}
    </>
  );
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
  return error ? (
    <p className="cv-form__error" role="alert">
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
