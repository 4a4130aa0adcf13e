import { useEffect, useState, type FormEvent } from "react";

import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import type { CatalogLot } from "../../data/repositories/lotsRepository";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { CompanyAddressFields, draftCompanyInput, EMPTY_COMPANY_DRAFT, RequiredNameField, type CompanyDraft } from "../companies/CompanyFields";
import { runShowingFailure } from "./failureText";
import { ProjectFormError } from "./ProjectFormParts";
import { ownerContactHint, ownerFromCompany, type ProjectOwnerChoice } from "./projectOwner";
import { findOwnerCatalogEntry, PICKER_OWNER_MATCH } from "./projectOwnerLot";

export interface MoaPickerProps {
  open: boolean;
  onClose(): void;
  onSelect(owner: ProjectOwnerChoice): void;
}

const byFrenchName = new Intl.Collator("fr", { sensitivity: "base" });

/** The companies linked to the catalogue's owner entry, by name; the entry itself, or null with no company. */
async function loadOwners(): Promise<{ entry: CatalogLot | null; owners: Company[] }> {
  const entry = findOwnerCatalogEntry(await lotsRepository.findAllCatalogLots(), PICKER_OWNER_MATCH);
  if (!entry) return { entry: null, owners: [] };
  const companies = await companiesRepository.findAll();
  const links = await Promise.all(companies.map((company) => companiesRepository.findLotIds(company.id)));
  const owners = companies.filter((_, index) => links[index].includes(entry.id));
  return { entry, owners: owners.sort((a, b) => byFrenchName.compare(a.name, b.name)) };
}

/** The owner ("maître d'ouvrage") dialog: pick a company linked to the owner entry, or create one in the directory. */
export function MoaPicker({ open, onClose, onSelect }: MoaPickerProps) {
  // Mounted only while open: closing forgets the creation form.
  return open ? <MoaPickerDialog onClose={onClose} onSelect={onSelect} /> : null;
}

function MoaPickerDialog({ onClose, onSelect }: Omit<MoaPickerProps, "open">) {
  const [entry, setEntry] = useState<CatalogLot | null>(null);
  const [owners, setOwners] = useState<Company[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [draft, setDraft] = useState<CompanyDraft>(EMPTY_COMPANY_DRAFT);
  const [nameError, setNameError] = useState<string | null>(null);
  const [createError, setCreateError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const load = () => {
    setLoadError(null);
    return runShowingFailure(
      setLoading,
      async () => {
        const loaded = await loadOwners();
        setEntry(loaded.entry);
        setOwners(loaded.owners);
        if (!loaded.entry) setLoadError("Le lot MOA est introuvable.");
      },
      setLoadError,
      "Chargement des MOA impossible",
    );
  };

  useEffect(() => {
    void load();
  }, []);

  const choose = (company: Company) => {
    onSelect(ownerFromCompany(company));
    onClose();
  };

  const create = async (event: FormEvent) => {
    event.preventDefault();
    setNameError(null);
    setCreateError(null);
    if (!entry) return setCreateError("Lot MOA indisponible");
    const name = draft.name.trim();
    if (name === "") return setNameError("Le nom est obligatoire");
    const createOwner = async () => {
      const company = await companiesRepository.createWithLots(
        draftCompanyInput(draft, null),
        [entry.id],
      );
      await load();
      choose(company);
    };
    await runShowingFailure(setSaving, createOwner, setCreateError, "Création du MOA impossible");
  };

  const field = (key: keyof CompanyDraft) => ({ value: draft[key], onChange: (event: { target: { value: string } }) => setDraft({ ...draft, [key]: event.target.value }) });

  return (
    <div className="cv-dialog-backdrop" role="presentation" onClick={onClose}>
      <div className="cv-dialog cv-dialog--wide" role="dialog" aria-modal="true" aria-labelledby="cv-moa-dialog-title" onClick={(event) => event.stopPropagation()}>
        <h2 id="cv-moa-dialog-title">Sélection du maître d'ouvrage (MOA)</h2>
        <p className="cv-hint">Choisissez un MOA existant ou créez-en un nouveau.</p>
        {/* A box of fixed height: the button below stays in place while the list loads and whatever its length. */}
        <div className="cv-moa-picker__owners">
          {loading ? <p>Chargement…</p> : null}
          {loadError ? (
            <p className="cv-form__error" role="alert">
              {loadError}
            </p>
          ) : null}
          {!loading && !loadError ? (
            <section aria-labelledby="cv-moa-list-title">
              <h3 id="cv-moa-list-title">{`MOA disponibles (${owners.length})`}</h3>
              {owners.length === 0 ? (
                <p className="cv-hint">Aucun MOA enregistré pour le moment.</p>
              ) : (
                <div className="cv-list cv-list--compact">
                  {owners.map((company) => (
                    <button key={company.id} type="button" className="cv-list__item cv-list__item--button" onClick={() => choose(company)}>
                      <strong>{company.name}</strong>
                      <br />
                      <span className="cv-hint">{ownerContactHint(company)}</span>
                    </button>
                  ))}
                </div>
              )}
            </section>
          ) : null}
        </div>
        <div>
          <button type="button" className="cv-btn cv-btn--secondary" aria-expanded={creating} onClick={() => setCreating(!creating)}>
            {creating ? "Annuler la création" : "Créer un nouveau MOA"}
          </button>
        </div>
        {/* The draft lives in the dialog: hiding the form keeps what was typed. */}
        {creating ? (
          <form className="cv-form" onSubmit={create} noValidate>
            <RequiredNameField label="Nom du MOA *" errorId="cv-moa-name-error" error={nameError} input={field("name")} />
            <label>
              Contact
              <input {...field("contactName")} />
            </label>
            <CompanyAddressFields field={field} />
            <ProjectFormError error={createError} />
            <div className="cv-form-actions">
              {/* Until the load has found the owner entry, a creation could not link to it. */}
            <button type="submit" className="cv-btn cv-btn--primary" disabled={saving || loading}>
                {saving ? "Enregistrement…" : "Enregistrer ce MOA"}
              </button>
            </div>
          </form>
        ) : null}
        <div className="cv-dialog__actions">
          <button type="button" className="cv-btn cv-btn--secondary" onClick={onClose}>
            Fermer
          </button>
        </div>
      </div>
    </div>
  );
}
