import { useEffect, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";

import { companiesRepository } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { PageHeader } from "../../shell/components/PageHeader";
import { failureText, runShowingFailure } from "../projects/failureText";
import { CompanyFormSections } from "./CompanyFormSections";
import { companyTextFields, useCompanyForm } from "./useCompanyForm";

/** The creation form of a company of the global directory, with the lots it works in. */
export function CompanyNewPage() {
  const navigate = useNavigate();
  const form = useCompanyForm();

  useEffect(() => {
    let current = true;
    lotsRepository
      .findAllCatalogLots()
      .then((catalog) => current && form.setCatalog(catalog.filter((entry) => entry.isActive)))
      .catch((failure) => current && form.setFormError(failureText(failure, "Lecture du catalogue impossible")));
    return () => {
      current = false;
    };
  }, []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (form.values.name.trim() === "") {
      form.setNameError("Le nom de l'entreprise est obligatoire");
      return;
    }
    form.setNameError(null);
    form.setFormError(null);
    const create = async () => {
      const company = await companiesRepository.createWithLots(
        { ...companyTextFields(form.values), projectId: null, trade: null, isActive: true },
        form.selectedLotIds,
      );
      navigate(`/companies/${company.id}`);
    };
    void runShowingFailure(form.setSaving, create, form.setFormError, "Création impossible");
  };

  return (
    <div className="cv-page">
      <PageHeader title="Nouvelle entreprise" backTo="/companies" backLabel="Annuaire" />
      <form className="cv-card cv-form" onSubmit={submit} noValidate>
        <CompanyFormSections form={form} />
        <div className="cv-form-actions">
          <Link className="cv-btn cv-btn--secondary" to="/companies">
            Annuler
          </Link>
          <button type="submit" className="cv-btn cv-btn--primary" disabled={form.saving}>
            {form.saving ? "Création…" : "Créer"}
          </button>
        </div>
      </form>
    </div>
  );
}
