import { useState, type FormEvent } from "react";

import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import { compareFrench } from "../../data/rules/frenchCollation";
import { SearchField } from "../../shell/components/SearchField";
import { CompanyAddressFields, draftCompanyInput, EMPTY_COMPANY_DRAFT, RequiredNameField, type CompanyDraft } from "../companies/CompanyFields";
import { runShowingFailure } from "./failureText";
import { ProjectFormError } from "./ProjectFormParts";
import { isCompanyInTrade } from "./projectLotsView";

export interface LotCompanyPickerProps {
  companies: Company[];
  companyLotIds: Map<string, string[]>;
  catalogLotId: string;
  /** The company that holds the lot now, if any. */
  assignedCompanyId: string | null;
  isProjectOnly: boolean;
  projectId: string;
  /** The company chosen in the panel, "" for none. */
  selectedCompanyId: string;
  onSelectCompanyId(companyId: string): void;
  onCompanyCreated(companyId: string): void;
}

export interface CompanyFilter {
  catalogLotId: string;
  assignedCompanyId: string | null;
  isProjectOnly: boolean;
  /** Offers the companies outside the lot's trade as well. */
  everyTrade: boolean;
  search: string;
}

/** The companies offered for a lot: all for a project-only row or with every trade, else those of its trade; searched and by name. */
export function filterLotCompanies(companies: readonly Company[], companyLotIds: Map<string, string[]>, filter: CompanyFilter): Company[] {
  const wanted = filter.search.trim().toLowerCase();
  return companies
    .filter((company) => filter.isProjectOnly || filter.everyTrade || isCompanyInTrade(company.id, filter.catalogLotId, companyLotIds, filter.assignedCompanyId))
    .filter((company) => wanted === "" || [company.name, company.contactName, company.email, company.city].join(" ").toLowerCase().includes(wanted))
    .sort((a, b) => compareFrench(a.name, b.name));
}

/** Chooses the company of a lot among the candidates, or creates one for this project. */
export function LotCompanyPicker(props: LotCompanyPickerProps) {
  const { companies, companyLotIds, catalogLotId, assignedCompanyId, isProjectOnly, selectedCompanyId, onSelectCompanyId } = props;
  const [search, setSearch] = useState("");
  const [everyTrade, setEveryTrade] = useState(false);
  const [creating, setCreating] = useState(false);
  const [draft, setDraft] = useState<CompanyDraft>(EMPTY_COMPANY_DRAFT);
  const [saving, setSaving] = useState(false);
  const [nameError, setNameError] = useState<string | null>(null);
  const [createError, setCreateError] = useState<string | null>(null);

  const offered = filterLotCompanies(companies, companyLotIds, { catalogLotId, assignedCompanyId, isProjectOnly, everyTrade, search });

  const toggleCreation = () => {
    if (creating) setDraft(EMPTY_COMPANY_DRAFT);
    setCreating(!creating);
  };

  const create = (event: FormEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const name = draft.name.trim();
    if (name === "") return setNameError("Le nom de l'entreprise est obligatoire");
    setNameError(null);
    setCreateError(null);
    const write = async () => {
      const company = await companiesRepository.createWithLots(
        draftCompanyInput(draft, props.projectId),
        isProjectOnly ? [] : [catalogLotId],
      );
      setDraft(EMPTY_COMPANY_DRAFT);
      setCreating(false);
      props.onCompanyCreated(company.id);
    };
    void runShowingFailure(setSaving, write, setCreateError, "Création impossible");
  };

  const field = (key: keyof CompanyDraft) => ({ value: draft[key], disabled: saving, onChange: (event: { target: { value: string } }) => setDraft({ ...draft, [key]: event.target.value }) });

  return (
    <div className="cv-company-picker">
      {isProjectOnly ? <p className="cv-company-picker__hint">Lot propre au chantier : toutes les entreprises sont proposées.</p> : null}
      <SearchField value={search} onChange={setSearch} placeholder="Nom, dirigeant, email, ville…" label="Rechercher une entreprise" />
      {offered.length === 0 ? (
        <p className="cv-company-picker__empty">
          {isProjectOnly || everyTrade ? "Aucune entreprise trouvée avec cette recherche." : "Aucune entreprise compatible pour ce lot."}
        </p>
      ) : (
        <div className="cv-company-picker__list" role="listbox" aria-label="Entreprises">
          {offered.map((company) => {
            const chosen = company.id === selectedCompanyId;
            const outsideTrade = !isProjectOnly && !isCompanyInTrade(company.id, catalogLotId, companyLotIds, assignedCompanyId);
            const initial = company.name.trim().charAt(0).toUpperCase() || "?";
            return (
              <button
                key={company.id}
                type="button"
                role="option"
                aria-selected={chosen}
                className={chosen ? "cv-company-picker__row cv-company-picker__row--selected" : "cv-company-picker__row"}
                onClick={() => onSelectCompanyId(company.id)}
              >
                <span className="cv-company-picker__initial" aria-hidden="true">
                  {initial}
                </span>
                <span className="cv-company-picker__info">
                  <span className="cv-company-picker__name">{company.name}</span>
                  <span className="cv-company-picker__meta">{`${company.contactName ?? "Dirigeant non renseigné"}${outsideTrade ? " • Hors corps d'état" : ""}`}</span>
                </span>
                {chosen ? <span className="cv-company-picker__badge">Sélectionnée</span> : null}
              </button>
            );
          })}
        </div>
      )}
      {isProjectOnly ? null : (
        <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm cv-company-picker__toggle" aria-pressed={everyTrade} onClick={() => setEveryTrade(!everyTrade)}>
          {everyTrade ? "Masquer les entreprises hors corps d'état" : "Rechercher aussi hors corps d'état"}
        </button>
      )}
      {selectedCompanyId ? (
        <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm cv-company-picker__clear" onClick={() => onSelectCompanyId("")}>
          Retirer l'entreprise du lot
        </button>
      ) : null}
      <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" aria-expanded={creating} onClick={toggleCreation}>
        {creating ? "Annuler nouvelle entreprise" : "Créer une nouvelle entreprise"}
      </button>
      {creating ? (
        <form className="cv-form cv-company-picker__create-form" onSubmit={create} noValidate>
          <RequiredNameField label="Nom entreprise *" errorId="cv-lot-company-name-error" error={nameError} input={field("name")} />
          <label>
            Dirigeant
            <input {...field("contactName")} />
          </label>
          <CompanyAddressFields field={field} />
          <ProjectFormError error={createError} />
          <button type="submit" className="cv-btn cv-btn--primary cv-btn--sm" disabled={saving}>
            {saving ? "Enregistrement…" : "Enregistrer l'entreprise"}
          </button>
        </form>
      ) : null}
    </div>
  );
}
