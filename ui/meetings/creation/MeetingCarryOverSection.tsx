import type { Company } from "../../data/repositories/companiesRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import type { Observation } from "../../data/repositories/observationRecords";
import { observationCompanyTitle, observationPreview, sortCarryOverObservations, type CarryOverSortMode } from "../../data/rules/observationOrdering";
import { observationCount } from "./meetingCreation";

export interface MeetingCarryOverSectionProps {
  previousMeetingNumber: number | null;
  /** The observations offered, in the previous meeting's order. */
  offered: readonly Observation[];
  previousGeneralPhotoCount: number;
  companiesById: ReadonlyMap<string, Company>;
  lotsById: ReadonlyMap<string, Lot>;
  enableCarryForward: boolean;
  manualSelection: boolean;
  selectedIds: ReadonlySet<string>;
  carryGeneralPhotos: boolean;
  sortMode: CarryOverSortMode;
  disabled: boolean;
  onChange(patch: {
    enableCarryForward?: boolean;
    manualSelection?: boolean;
    selectedIds?: ReadonlySet<string>;
    carryGeneralPhotos?: boolean;
    sortMode?: CarryOverSortMode;
  }): void;
  onToggle(id: string): void;
}

/** "Report depuis le CR précédent": which open observations and general photos the new meeting takes over. */
export function MeetingCarryOverSection(props: MeetingCarryOverSectionProps) {
  const { offered, previousGeneralPhotoCount: photoCount, enableCarryForward, manualSelection, selectedIds, disabled, onChange } = props;
  if (offered.length === 0 && photoCount === 0) return null;
  const selectedCount = manualSelection ? offered.filter((o) => selectedIds.has(o.id)).length : offered.length;
  const sorted = sortCarryOverObservations(offered, props.sortMode, props.companiesById, props.lotsById);
  return (
    <section className="cv-card cv-meeting-carry" aria-label="Report depuis le CR précédent">
      <h2>Report depuis le CR précédent</h2>
      {offered.length > 0 ? (
        <>
          <p className="cv-meeting-carry__summary">
            {enableCarryForward ? (
              <span>
                {`Réunion précédente : CR n°${props.previousMeetingNumber ?? "?"} — `}
                <strong>{observationCount(selectedCount)}</strong> seront recopiées, avec leurs photos jointes.
              </span>
            ) : (
              "Aucun report d'observation depuis le dernier CR ne sera fait."
            )}
          </p>
          <div className="cv-meeting-carry__toolbar">
            <label className="cv-checkbox">
              <input type="checkbox" checked={enableCarryForward} disabled={disabled} onChange={(event) => onChange({ enableCarryForward: event.target.checked })} />
              Reporter les observations du CR précédent
            </label>
            {enableCarryForward ? (
              <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={disabled} onClick={() => onChange({ manualSelection: !manualSelection })}>
                {manualSelection ? "Reporter toutes les observations" : "Personnaliser la sélection"}
              </button>
            ) : null}
          </div>
          {enableCarryForward && manualSelection ? (
            <div className="cv-meeting-carry__manual">
              <div className="cv-meeting-carry__manual-toolbar">
                <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={disabled} onClick={() => onChange({ selectedIds: new Set(offered.map((o) => o.id)) })}>
                  Tout sélectionner
                </button>
                <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={disabled} onClick={() => onChange({ selectedIds: new Set() })}>
                  Tout désélectionner
                </button>
                <button
                  type="button"
                  className="cv-btn cv-btn--secondary cv-btn--sm"
                  disabled={disabled}
                  onClick={() => onChange({ sortMode: props.sortMode === "business" ? "company" : "business" })}
                >
                  {props.sortMode === "business" ? "Tri : métier" : "Tri : entreprise"}
                </button>
                <span className="cv-hint">{`${selectedCount} sélectionnée${selectedCount > 1 ? "s" : ""}`}</span>
              </div>
              <div className="cv-carry-forward-list" role="group" aria-label="Observations à reporter">
                {sorted.map((o) => {
                  const ticked = selectedIds.has(o.id);
                  return (
                    <button
                      key={o.id}
                      type="button"
                      className={ticked ? "cv-carry-forward-item cv-carry-forward-item--selected" : "cv-carry-forward-item"}
                      aria-pressed={ticked}
                      disabled={disabled}
                      onClick={() => props.onToggle(o.id)}
                    >
                      <span className="cv-carry-forward-item__check" aria-hidden="true">
                        {ticked ? "✓" : ""}
                      </span>
                      <span className="cv-carry-forward-item__body">
                        <strong>{observationPreview(o)}</strong>
                        <span className="cv-list-row__muted">{observationCompanyTitle(o, props.companiesById, props.lotsById)}</span>
                      </span>
                    </button>
                  );
                })}
              </div>
            </div>
          ) : null}
        </>
      ) : (
        <p>Aucune observation à reporter depuis le dernier CR.</p>
      )}
      {photoCount > 0 ? (
        <div className="cv-meeting-carry__photos">
          <p>{`Photos générales de fin de CR : ${photoCount} disponible${photoCount > 1 ? "s" : ""}. Elles ne sont pas reportées par défaut.`}</p>
          <label className="cv-checkbox">
            <input type="checkbox" checked={props.carryGeneralPhotos} disabled={disabled} onChange={(event) => onChange({ carryGeneralPhotos: event.target.checked })} />
            Reporter les photos générales du CR précédent
          </label>
        </div>
      ) : null}
    </section>
  );
}
