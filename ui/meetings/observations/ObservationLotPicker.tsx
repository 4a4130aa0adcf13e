import { useState } from "react";

import type { Company } from "../../data/repositories/companiesRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import { lotSortKey } from "../../data/rules/companyOrdering";
import { compareFrench, compareNumbers } from "../../data/rules/frenchCollation";
import { formatLotLabel } from "../../data/rules/lotLabels";

/** More lots than this and the picker offers a search field. */
const SEARCH_THRESHOLD = 8;

const labelOf = (lot: Lot) => formatLotLabel({ number: lot.number, name: lot.name });

/** The lots by sort key, then by label in French collation. */
export function sortLotsForPicker(lots: readonly Lot[]): Lot[] {
  return [...lots].sort((a, b) => compareNumbers(lotSortKey(a), lotSortKey(b)) || compareFrench(labelOf(a), labelOf(b)));
}

export interface ObservationLotPickerProps {
  lots: readonly Lot[];
  companiesById: ReadonlyMap<string, Company>;
  /** Empty: Généralités. */
  selectedLotId: string;
  onSelect(lotId: string): void;
}

function selectionHint(lot: Lot | undefined, general: boolean, companiesById: ReadonlyMap<string, Company>): string {
  if (general) return "Observation en généralités (hors lot et hors entreprise).";
  if (!lot) return "Choisissez Généralités ou un lot ci-dessous.";
  const company = lot.companyId ? companiesById.get(lot.companyId) : undefined;
  return company ? `Lot sélectionné — entreprise : ${company.name}` : "Lot sélectionné — aucune entreprise rattachée à ce lot.";
}

/** The scope of an observation: Généralités or one lot of the project, which also fixes the company. */
export function ObservationLotPicker({ lots, companiesById, selectedLotId, onSelect }: ObservationLotPickerProps) {
  const [query, setQuery] = useState("");
  const general = selectedLotId.trim() === "";
  const selected = lots.find((lot) => lot.id === selectedLotId);
  const companyName = (lot: Lot) => (lot.companyId ? companiesById.get(lot.companyId)?.name : undefined);
  const wanted = query.trim().toLowerCase();
  const shown = sortLotsForPicker(lots).filter((lot) => wanted === "" || `${labelOf(lot)} ${companyName(lot) ?? ""}`.toLowerCase().includes(wanted));
  const option = (key: string, lotId: string, title: string, meta: string, extra = "") => {
    const isSelected = lotId === selectedLotId || (lotId === "" && general);
    return (
      <button
        key={key}
        type="button"
        className={`cv-obs-lot-picker__item${extra}${isSelected ? " cv-obs-lot-picker__item--selected" : ""}`}
        aria-pressed={isSelected}
        onClick={() => onSelect(lotId)}
      >
        <span className="cv-obs-lot-picker__item-title">{title}</span>
        <span className="cv-obs-lot-picker__item-meta">{meta}</span>
      </button>
    );
  };
  return (
    <div className="cv-obs-lot-picker">
      <div className="cv-obs-lot-picker__header">
        <h3 className="cv-obs-lot-picker__title">Lot concerné</h3>
        <span className="cv-hint">Sélectionnez d'abord le périmètre de l'observation.</span>
      </div>
      <div className={general ? "cv-obs-lot-picker__selection cv-obs-lot-picker__selection--general" : "cv-obs-lot-picker__selection"}>
        <strong>{general ? "Généralités" : selected ? labelOf(selected) : "Aucun lot sélectionné"}</strong>
        <span className="cv-hint">{selectionHint(selected, general, companiesById)}</span>
      </div>
      {lots.length > SEARCH_THRESHOLD ? (
        <label className="cv-field cv-obs-lot-picker__search">
          <span className="sr-only">Rechercher un lot</span>
          <input type="search" value={query} placeholder="Rechercher un lot ou une entreprise…" onChange={(event) => setQuery(event.target.value)} />
        </label>
      ) : null}
      <div className="cv-obs-lot-picker__grid" role="group" aria-label="Lots du chantier">
        {option("general", "", "Généralités", "Hors lot / hors entreprise", " cv-obs-lot-picker__item--general")}
        {shown.map((lot) => option(lot.id, lot.id, labelOf(lot), companyName(lot) ?? "Sans entreprise rattachée"))}
      </div>
      {shown.length === 0 && wanted !== "" ? <p className="cv-obs-lot-picker__empty">Aucun lot ne correspond à la recherche.</p> : null}
    </div>
  );
}
