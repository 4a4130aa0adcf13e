import { useId, useState, type KeyboardEvent } from "react";

import type { LotCategory } from "../../data/catalog/lotCatalog";
import { lotsRepository, type CatalogLot } from "../../data/repositories/lotsRepository";
import { failureText } from "../projects/failureText";
import { catalogEntryLabel, nextCatalogDisplayOrder } from "./catalogLabels";

export interface LotsPickerProps {
  /** The active catalogue entries, in catalogue order. */
  catalog: CatalogLot[];
  /** Catalogue ids in the order they were ticked. */
  selectedLotIds: string[];
  onSelectedLotIdsChange(ids: string[]): void;
  /** Receives the catalogue read again after an entry was added. */
  onCatalogChange(catalog: CatalogLot[]): void;
  disabled?: boolean;
}

const CATEGORY_HINTS: Record<LotCategory, string> = {
  chantier: "Corps d'état et lots de chantier",
  moe: "Maîtrise d'œuvre et intervenants MOE",
};

/** "n lot sélectionné" up to one, "n lots sélectionnés" from two on. */
export function selectedLotsSummary(count: number): string {
  return count > 1 ? `${count} lots sélectionnés` : `${count} lot sélectionné`;
}

/** The entries of the category whose code, name and label contain the search. */
export function pickerEntries(catalog: readonly CatalogLot[], category: LotCategory, search: string): CatalogLot[] {
  const wanted = search.trim().toLowerCase();
  return catalog.filter(
    (entry) => entry.category === category && `${entry.code} ${entry.name} ${catalogEntryLabel(entry)}`.toLowerCase().includes(wanted),
  );
}

/** Ticks catalogue entries of the two categories, and adds custom entries to the catalogue. */
export function LotsPicker({ catalog, selectedLotIds, onSelectedLotIdsChange, onCatalogChange, disabled = false }: LotsPickerProps) {
  const [category, setCategory] = useState<LotCategory>("chantier");
  const [search, setSearch] = useState("");
  const [creating, setCreating] = useState(false);
  const [newName, setNewName] = useState("");
  const [newCode, setNewCode] = useState("");
  const [adding, setAdding] = useState(false);
  const [addError, setAddError] = useState<string | null>(null);
  const idPrefix = useId();

  const selectedEntries = selectedLotIds.map((id) => catalog.find((entry) => entry.id === id)).filter((entry): entry is CatalogLot => Boolean(entry));
  const shown = pickerEntries(catalog, category, search);
  const count = (value: LotCategory) => catalog.filter((entry) => entry.category === value).length;

  const toggle = (id: string, ticked: boolean) =>
    onSelectedLotIdsChange(ticked ? [...selectedLotIds.filter((other) => other !== id), id] : selectedLotIds.filter((other) => other !== id));

  const addEntry = async () => {
    const name = newName.trim();
    if (name === "" || adding) return;
    setAdding(true);
    setAddError(null);
    try {
      const code = newCode.trim() || `PERSO_${Date.now()}`;
      await lotsRepository.createCatalogLot(code, name, category, nextCatalogDisplayOrder(catalog, category));
      onCatalogChange((await lotsRepository.findAllCatalogLots()).filter((entry) => entry.isActive));
      setNewName("");
      setNewCode("");
      setCreating(false);
    } catch (failure) {
      // The form stays open with what was typed.
      setAddError(failureText(failure, "Ajout du lot impossible"));
    } finally {
      setAdding(false);
    }
  };

  // Enter in the creation fields adds the entry rather than submitting the company form.
  const addOnEnter = (event: KeyboardEvent) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    void addEntry();
  };

  const categoryTab = (value: LotCategory, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={category === value}
      className={category === value ? "cv-segmented__btn cv-segmented__btn--active" : "cv-segmented__btn"}
      onClick={() => setCategory(value)}
    >
      {`${label} (${count(value)})`}
    </button>
  );

  return (
    <div className="cv-lots-picker">
      <div className="cv-lots-picker__summary">
        <span className="cv-lots-picker__count">{selectedLotsSummary(selectedLotIds.length)}</span>
        {selectedEntries.length === 0 ? (
          <span className="cv-hint">Aucun lot sélectionné pour le moment.</span>
        ) : (
          <span className="cv-lots-picker__chips" role="list" aria-label="Lots sélectionnés">
            {selectedEntries.map((entry) => (
              <span key={entry.id} role="listitem" className="cv-chip cv-chip--sm">
                {catalogEntryLabel(entry)}
              </span>
            ))}
          </span>
        )}
      </div>
      <div className="cv-lots-picker__toolbar">
        <div className="cv-segmented" role="tablist" aria-label="Catégorie de lots">
          {categoryTab("chantier", "Lots chantier")}
          {categoryTab("moe", "MOE")}
        </div>
        <label className="cv-lots-picker__search">
          <span className="sr-only">Rechercher un lot</span>
          <input type="search" value={search} placeholder="Rechercher…" onChange={(event) => setSearch(event.target.value)} />
        </label>
      </div>
      <p className="cv-hint">{CATEGORY_HINTS[category]}</p>
      {shown.length === 0 ? (
        <p className="cv-hint">Aucun lot ne correspond à la recherche.</p>
      ) : (
        <div className="cv-lots-picker__grid">
          {shown.map((entry) => {
            const ticked = selectedLotIds.includes(entry.id);
            return (
              // A box beside its label (the form's own rule would stack a wrapping label).
              <div key={entry.id} className={ticked ? "cv-lots-picker__item cv-lots-picker__item--selected" : "cv-lots-picker__item"}>
                <input id={`${idPrefix}-${entry.id}`} type="checkbox" checked={ticked} disabled={disabled} onChange={(event) => toggle(entry.id, event.target.checked)} />
                <label htmlFor={`${idPrefix}-${entry.id}`}>{catalogEntryLabel(entry)}</label>
              </div>
            );
          })}
        </div>
      )}
      <div className="cv-lots-picker__create">
        <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm cv-lots-picker__create-toggle" aria-expanded={creating} onClick={() => setCreating(!creating)}>
          <span aria-hidden="true">{creating ? "▾" : "▸"}</span> Créer un lot supplémentaire
        </button>
        {creating ? (
          <div className="cv-lots-picker__create-form">
            <p className="cv-hint">{`Le lot sera ajouté dans la catégorie ${category === "moe" ? "MOE" : "chantier"}.`}</p>
            <div className="cv-form-row">
              <label>
                Nom du lot
                <input value={newName} onChange={(event) => setNewName(event.target.value)} onKeyDown={addOnEnter} />
              </label>
              <label>
                Code (optionnel)
                <input value={newCode} onChange={(event) => setNewCode(event.target.value)} onKeyDown={addOnEnter} />
              </label>
            </div>
            {addError ? (
              <p className="cv-form__error" role="alert">
                {addError}
              </p>
            ) : null}
            <div>
              <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={adding || newName.trim() === ""} onClick={() => void addEntry()}>
                {adding ? "Ajout…" : "Ajouter ce lot"}
              </button>
            </div>
          </div>
        ) : null}
      </div>
    </div>
  );
}
