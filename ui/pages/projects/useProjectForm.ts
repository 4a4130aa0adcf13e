// The texts of the project creation and edit forms: their values, the name
// check, and the submission with its busy state and error line.

import { useState, type ChangeEvent, type FormEvent } from "react";

import { trimOrNull } from "../../data/db/ids";
import type { Project, ProjectInput } from "../../data/repositories/projectsRepository";
import { runShowingFailure } from "./failureText";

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

export interface FieldBinder {
  (key: keyof ProjectFormValues): { value: string; disabled: boolean; onChange(event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>): void };
}

export interface ProjectForm {
  values: ProjectFormValues;
  /** Binds a text field to its value (disabled when the form is read-only). */
  bind: FieldBinder;
  nameError: string | null;
  formError: string | null;
  setFormError(error: string | null): void;
  saving: boolean;
  /**
   * The submit handler: a blank name stops with its message under the field;
   * else the errors are cleared and `save` runs while `saving` holds, its
   * failure shown as the form error (its message, else `fallback`).
   */
  submitWith(save: () => Promise<void>, fallback: string): (event: FormEvent) => void;
}

export function useProjectForm(initial: ProjectFormValues, readOnly = false): ProjectForm {
  const [values, setValues] = useState(initial);
  const [nameError, setNameError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const bind: FieldBinder = (key) => ({ value: values[key], disabled: readOnly, onChange: (event) => setValues({ ...values, [key]: event.target.value }) });
  const submitWith = (save: () => Promise<void>, fallback: string) => (event: FormEvent) => {
    event.preventDefault();
    if (readOnly) return;
    if (values.name.trim() === "") {
      setNameError("Le nom du chantier est obligatoire");
      return;
    }
    setNameError(null);
    setFormError(null);
    void runShowingFailure(setSaving, save, setFormError, fallback);
  };
  return { values, bind, nameError, formError, setFormError, saving, submitWith };
}
