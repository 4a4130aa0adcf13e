import { useEffect, useState, type FormEvent } from "react";
import { useNavigate, useParams } from "react-router";

import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { FailureFeedback } from "../projects/FailureFeedback";
import { failureText, runShowingFailure } from "../projects/failureText";
import { CompanyFormSections } from "./CompanyFormSections";
import { companyFormValues, companyTextFields, useCompanyForm } from "./useCompanyForm";

/** One company of the directory: its texts and lots, saved or deleted. */
export function CompanyDetailPage() {
  const { companyId } = useParams();
  const navigate = useNavigate();
  const form = useCompanyForm();
  const [company, setCompany] = useState<Company | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  const load = async (id: string) => {
    const [found, catalog] = await Promise.all([companiesRepository.findById(id), lotsRepository.findAllCatalogLots()]);
    form.setCatalog(catalog.filter((entry) => entry.isActive));
    setCompany(found);
    if (!found) return;
    form.setValues(companyFormValues(found));
    form.setSelectedLotIds(await companiesRepository.findLotIds(found.id));
  };

  useEffect(() => {
    setLoading(true);
    setLoadError(null);
    setCompany(null);
    if (!companyId) return setLoading(false);
    load(companyId)
      .catch((failure) => {
        setCompany(null);
        setLoadError(failureText(failure, "Chargement de l'entreprise impossible"));
      })
      .finally(() => setLoading(false));
  }, [companyId]);

  if (loading) return <LoadingState label="Chargement de l'entreprise…" />;
  if (!company) {
    return (
      <div className="cv-page">
        <PageHeader title="Entreprise introuvable" backTo="/companies" backLabel="Annuaire" />
        <FailureFeedback message={loadError} onDismiss={() => setLoadError(null)} />
      </div>
    );
  }

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (form.values.name.trim() === "") {
      form.setNameError("Le nom est obligatoire");
      return;
    }
    form.setNameError(null);
    form.setFormError(null);
    const save = async () => {
      if ((await companiesRepository.update(company.id, companyTextFields(form.values))) === null) throw new Error("Cette entreprise n'existe plus.");
      await companiesRepository.replaceLots(company.id, form.selectedLotIds);
      await load(company.id);
    };
    void runShowingFailure(form.setSaving, save, form.setFormError, "Enregistrement impossible");
  };

  const remove = async () => {
    await runShowingFailure(
      form.setSaving,
      async () => {
        await companiesRepository.softDelete(company.id);
        navigate("/companies");
      },
      form.setFormError,
      "Suppression impossible",
    );
    setConfirming(false);
  };

  return (
    <div className="cv-page">
      <PageHeader
        title={company.name}
        backTo="/companies"
        backLabel="Annuaire"
        actions={
          <button type="button" className="cv-btn cv-btn--danger cv-btn--sm" disabled={form.saving} onClick={() => setConfirming(true)}>
            Supprimer
          </button>
        }
      />
      <form className="cv-card cv-form" onSubmit={submit} noValidate>
        <CompanyFormSections form={form} />
        <div className="cv-form-actions">
          <button type="submit" className="cv-btn cv-btn--primary" disabled={form.saving}>
            {form.saving ? "Enregistrement…" : "Enregistrer"}
          </button>
        </div>
      </form>
      <ConfirmDialog
        open={confirming}
        title="Supprimer l'entreprise"
        message="L'entreprise sera retirée de l'annuaire (suppression logique)."
        confirmLabel="Supprimer"
        destructive
        busy={form.saving}
        onConfirm={() => void remove()}
        onCancel={() => setConfirming(false)}
      />
    </div>
  );
}
