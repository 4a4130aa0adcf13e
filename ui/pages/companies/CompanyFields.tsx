// Fields that every company form shows: a required name with its error
// line, and the address and contact block.

import type { InputHTMLAttributes } from "react";

import { trimOrNull } from "../../data/db/ids";
import type { CompanyInput } from "../../data/repositories/companiesRepository";

export interface RequiredNameFieldProps {
  label: string;
  /** The id of the error line, unique in the page. */
  errorId: string;
  error: string | null;
  input: InputHTMLAttributes<HTMLInputElement>;
}

/** A required name input with its error line below it. */
export function RequiredNameField({ label, errorId, error, input }: RequiredNameFieldProps) {
  return (
    <>
      <label>
        {label}
        <input {...input} aria-invalid={error ? true : undefined} aria-describedby={error ? errorId : undefined} />
      </label>
      {error ? (
        <p id={errorId} className="cv-form__error" role="alert">
          {error}
        </p>
      ) : null}
    </>
  );
}

type AddressKey = "address" | "postalCode" | "city" | "email" | "phone";

/** "Adresse", "Code postal" and "Ville" side by side, "Email", "Téléphone". */
export function CompanyAddressFields({ field }: { field(key: AddressKey): InputHTMLAttributes<HTMLInputElement> }) {
  return (
    <>
      <label>
        Adresse
        <input {...field("address")} />
      </label>
      <div className="cv-form-row">
        <label>
          Code postal
          <input {...field("postalCode")} />
        </label>
        <label>
          Ville
          <input {...field("city")} />
        </label>
      </div>
      <label>
        Email
        <input type="email" {...field("email")} />
      </label>
      <label>
        Téléphone
        <input type="tel" {...field("phone")} />
      </label>
    </>
  );
}

/** What the quick company creations (owner picker, lot company picker) ask for. */
export const EMPTY_COMPANY_DRAFT = { name: "", contactName: "", address: "", postalCode: "", city: "", email: "", phone: "" };
export type CompanyDraft = typeof EMPTY_COMPANY_DRAFT;

/** The draft as a new active company of `projectId` (null: the directory), texts trimmed, empty ones null. */
export function draftCompanyInput(draft: CompanyDraft, projectId: string | null): CompanyInput {
  return {
    projectId,
    name: draft.name.trim(),
    contactName: trimOrNull(draft.contactName),
    address: trimOrNull(draft.address),
    postalCode: trimOrNull(draft.postalCode),
    city: trimOrNull(draft.city),
    email: trimOrNull(draft.email),
    phone: trimOrNull(draft.phone),
    trade: null,
    notes: null,
    isActive: true,
  };
}
