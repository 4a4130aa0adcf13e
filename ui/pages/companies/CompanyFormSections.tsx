// The sections that the creation and detail forms of a company share.

import { ProjectFormError } from "../projects/ProjectFormParts";
import { CompanyAddressFields, RequiredNameField } from "./CompanyFields";
import { LotsPicker } from "./LotsPicker";
import type { CompanyForm } from "./useCompanyForm";

export function CompanyFormSections({ form }: { form: CompanyForm }) {
  const { bind, nameError } = form;
  return (
    <>
      <h2>Identité</h2>
      <RequiredNameField label="Nom *" errorId="cv-company-name-error" error={nameError} input={bind("name")} />
      <label>
        Contact
        <input {...bind("contactName")} />
      </label>
      <h2>Coordonnées</h2>
      <CompanyAddressFields field={bind} />
      <label>
        Notes
        <textarea rows={3} {...bind("notes")} />
      </label>
      <h2>Lots et intervenants</h2>
      <LotsPicker catalog={form.catalog} selectedLotIds={form.selectedLotIds} onSelectedLotIdsChange={form.setSelectedLotIds} onCatalogChange={form.setCatalog} disabled={form.saving} />
      <ProjectFormError error={form.formError} />
    </>
  );
}
