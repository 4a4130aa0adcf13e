// The sections that the creation and detail forms of a company share.

import { LotsPicker } from "./LotsPicker";
import type { CompanyForm } from "./useCompanyForm";

export function CompanyFormSections({ form }: { form: CompanyForm }) {
  const { bind, nameError } = form;
  return (
    <>
      <h2>Identité</h2>
      <label>
        Nom *
        <input {...bind("name")} aria-invalid={nameError ? true : undefined} aria-describedby={nameError ? "cv-company-name-error" : undefined} />
      </label>
      {nameError ? (
        <p id="cv-company-name-error" className="cv-form__error" role="alert">
          {nameError}
        </p>
      ) : null}
      <label>
        Contact
        <input {...bind("contactName")} />
      </label>
      <h2>Coordonnées</h2>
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
      <label>
        Email
        <input type="email" {...bind("email")} />
      </label>
      <label>
        Téléphone
        <input type="tel" {...bind("phone")} />
      </label>
      <label>
        Notes
        <textarea rows={3} {...bind("notes")} />
      </label>
      <h2>Lots et intervenants</h2>
      <LotsPicker catalog={form.catalog} selectedLotIds={form.selectedLotIds} onSelectedLotIdsChange={form.setSelectedLotIds} onCatalogChange={form.setCatalog} disabled={form.saving} />
      {form.formError ? (
        <p className="cv-form__error" role="alert">
          {form.formError}
        </p>
      ) : null}
    </>
  );
}
