import { useState } from "react";
import { Link } from "react-router";

import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { SearchField } from "../../shell/components/SearchField";
import { FailureFeedback } from "../projects/FailureFeedback";
import { catalogTableRows, companyContactLine, companyLotChips, directoryCompanies } from "./companyDirectory";
import { useCompanyDirectory, type CompanyDirectory } from "./useCompanyDirectory";

type Tab = "companies" | "catalog";

/** The company directory with the lots each company works in, and the lot catalogue. */
export function CompaniesPage() {
  const directory = useCompanyDirectory();
  const [tab, setTab] = useState<Tab>("companies");
  const [search, setSearch] = useState("");

  if (directory.loading) return <LoadingState label="Chargement de l'annuaire…" />;

  const tabButton = (value: Tab, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === value}
      className={tab === value ? "cv-tabs__btn cv-tabs__btn--active" : "cv-tabs__btn"}
      onClick={() => setTab(value)}
    >
      {label}
    </button>
  );

  return (
    <div className="cv-page">
      <PageHeader
        title="Entreprises & lots"
        description="Annuaire global des entreprises et catalogue des corps d'état."
        actions={
          <Link className="cv-btn cv-btn--primary" to="/companies/new">
            Nouvelle entreprise
          </Link>
        }
      />
      <FailureFeedback message={directory.error} onDismiss={directory.dismissError} />
      <div className="cv-tabs" role="tablist">
        {tabButton("companies", `Entreprises (${directory.companies.length})`)}
        {tabButton("catalog", `Catalogue lots (${directory.catalog.length})`)}
      </div>
      <div className="cv-toolbar">
        <SearchField value={search} onChange={setSearch} placeholder={tab === "companies" ? "Entreprise, contact, ville…" : "Code ou nom de lot…"} />
      </div>
      {tab === "companies" ? <CompanyList directory={directory} search={search} /> : <CatalogTable directory={directory} search={search} />}
    </div>
  );
}

function CompanyList({ directory, search }: { directory: CompanyDirectory; search: string }) {
  const companies = directoryCompanies(directory.companies, search);
  if (companies.length === 0) {
    return <EmptyState title="Aucune entreprise" description="Créez une entreprise ou synchronisez depuis le mobile." actionLabel="Nouvelle entreprise" actionTo="/companies/new" />;
  }
  return (
    <div className="cv-list">
      {companies.map((company) => {
        const chips = companyLotChips(directory.catalog, directory.lotLinks.get(company.id) ?? []);
        return (
          <Link key={company.id} to={`/companies/${company.id}`} className="cv-list-row">
            <span className="cv-list-row__avatar" aria-hidden="true">
              {company.name.charAt(0).toUpperCase()}
            </span>
            <span className="cv-list-row__body">
              <strong>{company.name}</strong>
              <div className="cv-list-row__muted">{companyContactLine(company)}</div>
            </span>
            {chips.shown.length === 0 ? (
              <span className="cv-list-row__muted">Aucun lot associé</span>
            ) : (
              <span className="cv-chips">
                {chips.shown.map((label, index) => (
                  <span key={index} className="cv-chip">
                    {label}
                  </span>
                ))}
                {chips.more > 0 ? <span className="cv-chip">{`+${chips.more}`}</span> : null}
              </span>
            )}
          </Link>
        );
      })}
    </div>
  );
}

function CatalogTable({ directory, search }: { directory: CompanyDirectory; search: string }) {
  const rows = catalogTableRows(directory.catalog, search);
  if (rows.length === 0) return <EmptyState title="Catalogue vide" description="Aucun lot ne correspond à la recherche." />;
  return (
    <div className="cv-table-wrap">
      <table className="cv-table">
        <thead>
          <tr>
            <th>Code</th>
            <th>Nom</th>
            <th>Catégorie</th>
            <th>Système</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.id}>
              <td>{row.code}</td>
              <td>{row.label}</td>
              <td>{row.category}</td>
              <td>{row.builtIn ? "Oui" : "—"}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
