// The state of the company creation and detail forms: texts, catalogue,
// ticked lots, errors and the busy flag.

import { useState, type ChangeEvent } from "react";

import { trimOrNull } from "../../data/db/ids";
import type { Company, CompanyInput } from "../../data/repositories/companiesRepository";
import type { CatalogLot } from "../../data/repositories/lotsRepository";

export interface CompanyFormValues {
  name: string;
  contactName: string;
  address: string;
  postalCode: string;
  city: string;
  email: string;
  phone: string;
  notes: string;
}

export const EMPTY_COMPANY_FORM: CompanyFormValues = { name: "", contactName: "", address: "", postalCode: "", city: "", email: "", phone: "", notes: "" };

/** The company's texts as form values, absent ones as empty text. */
export function companyFormValues(company: Company): CompanyFormValues {
  return {
    name: company.name,
    contactName: company.contactName ?? "",
    address: company.address ?? "",
    postalCode: company.postalCode ?? "",
    city: company.city ?? "",
    email: company.email ?? "",
    phone: company.phone ?? "",
    notes: company.notes ?? "",
  };
}

/** The form's texts as stored: the name trimmed, the others trimmed or null when empty. */
export function companyTextFields(values: CompanyFormValues): Pick<CompanyInput, "name" | "contactName" | "address" | "postalCode" | "city" | "email" | "phone" | "notes"> {
  return {
    name: values.name.trim(),
    contactName: trimOrNull(values.contactName),
    address: trimOrNull(values.address),
    postalCode: trimOrNull(values.postalCode),
    city: trimOrNull(values.city),
    email: trimOrNull(values.email),
    phone: trimOrNull(values.phone),
    notes: trimOrNull(values.notes),
  };
}

export interface CompanyFieldBinder {
  (key: keyof CompanyFormValues): { value: string; disabled: boolean; onChange(event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>): void };
}

export function useCompanyForm() {
  const [values, setValues] = useState(EMPTY_COMPANY_FORM);
  const [catalog, setCatalog] = useState<CatalogLot[]>([]);
  const [selectedLotIds, setSelectedLotIds] = useState<string[]>([]);
  const [nameError, setNameError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const bind: CompanyFieldBinder = (key) => ({ value: values[key], disabled: saving, onChange: (event) => setValues({ ...values, [key]: event.target.value }) });
  return { values, setValues, bind, catalog, setCatalog, selectedLotIds, setSelectedLotIds, nameError, setNameError, formError, setFormError, saving, setSaving };
}

export type CompanyForm = ReturnType<typeof useCompanyForm>;
