import type { LotCategory } from "../../data/catalog/lotCatalog";
import { LotCategorySelect } from "./LotCategorySelect";
import { LotCompanyPicker } from "./LotCompanyPicker";
import { isEditableLotRow, lotRowLabel, type ProjectLotRow, type ProjectLotsView } from "./projectLotsView";

export interface LotPanelFields {
  /** "" for none. */
  companyId: string;
  name: string;
  code: string;
  category: LotCategory;
}

export interface LotPanelProps {
  projectId: string;
  view: ProjectLotsView;
  row: ProjectLotRow;
  fields: LotPanelFields;
  onFieldsChange(fields: LotPanelFields): void;
  saving: boolean;
  error: string | null;
  onSave(): void;
  onClose(): void;
  onDelete(): void;
  onCompanyCreated(companyId: string): void;
}

/** The side panel of the selected lot: its definition when editable, its number and its company. */
export function LotPanel({ projectId, view, row, fields, onFieldsChange, saving, error, onSave, onClose, onDelete, onCompanyCreated }: LotPanelProps) {
  const editable = isEditableLotRow(row);
  const set = (change: Partial<LotPanelFields>) => onFieldsChange({ ...fields, ...change });
  return (
    <aside className="cv-panel cv-card cv-form" aria-labelledby="cv-lot-panel-title">
      <h2 id="cv-lot-panel-title">{editable ? "Éditer le lot" : "Affectation"}</h2>
      <p className="cv-panel__subtitle">{lotRowLabel(row)}</p>
      {editable ? (
        <>
          <label>
            Nom
            <input value={fields.name} onChange={(event) => set({ name: event.target.value })} />
          </label>
          <LotCategorySelect value={fields.category} onChange={(category) => set({ category })} />
        </>
      ) : null}
      <label>
        Code / numéro
        <input value={fields.code} onChange={(event) => set({ code: event.target.value })} />
      </label>
      <span className="cv-panel__field-label">Entreprise</span>
      {/* A fresh picker (search, switch, creation form) for each row. */}
      <LotCompanyPicker
        key={row.key}
        companies={view.companies}
        companyLotIds={view.companyLotIds}
        catalogLotId={row.catalogLot.id}
        assignedCompanyId={row.companyId}
        isProjectOnly={row.isProjectOnly}
        projectId={projectId}
        selectedCompanyId={fields.companyId}
        onSelectCompanyId={(companyId) => set({ companyId })}
        onCompanyCreated={onCompanyCreated}
      />
      {error ? (
        <p className="cv-form__error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="cv-form-actions cv-form-actions--wrap">
        <button type="button" className="cv-btn cv-btn--primary" disabled={saving} onClick={onSave}>
          {saving ? "…" : "Enregistrer"}
        </button>
        <button type="button" className="cv-btn cv-btn--secondary" onClick={onClose}>
          Fermer
        </button>
        {editable ? (
          <button type="button" className="cv-btn cv-btn--danger" disabled={saving} onClick={onDelete}>
            Supprimer le lot
          </button>
        ) : null}
      </div>
    </aside>
  );
}
