import type { LotCategory } from "../../data/catalog/lotCatalog";
import { LotCategorySelect } from "./LotCategorySelect";

export type NewLotScope = "project" | "global";

export interface NewLotDraft {
  name: string;
  code: string;
  category: LotCategory;
  scope: NewLotScope;
}

export const EMPTY_NEW_LOT: NewLotDraft = { name: "", code: "", category: "chantier", scope: "project" };

export interface NewLotDialogProps {
  draft: NewLotDraft;
  onDraftChange(draft: NewLotDraft): void;
  creating: boolean;
  error: string | null;
  onCreate(): void;
  /** Closes the dialog; the draft stays for the next opening. */
  onClose(): void;
}

/** The new-lot dialog: a lot of this project only, or a new entry of the global catalogue. */
export function NewLotDialog({ draft, onDraftChange, creating, error, onCreate, onClose }: NewLotDialogProps) {
  const text = (key: "name" | "code") => ({ value: draft[key], onChange: (event: { target: { value: string } }) => onDraftChange({ ...draft, [key]: event.target.value }) });
  return (
    <div className="cv-dialog-backdrop" role="presentation" onClick={onClose}>
      <div className="cv-dialog" role="dialog" aria-modal="true" aria-labelledby="cv-new-lot-title" onClick={(event) => event.stopPropagation()}>
        <h2 id="cv-new-lot-title">Nouveau lot</h2>
        <form
          className="cv-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            onCreate();
          }}
        >
          <label>
            Nom
            <input {...text("name")} />
          </label>
          <label>
            Code
            <input {...text("code")} />
          </label>
          <LotCategorySelect value={draft.category} onChange={(category) => onDraftChange({ ...draft, category })} />
          <label>
            Portée
            <select value={draft.scope} onChange={(event) => onDraftChange({ ...draft, scope: event.target.value as NewLotScope })}>
              <option value="project">Lot propre au chantier</option>
              <option value="global">Ajouter au catalogue global</option>
            </select>
          </label>
          {error ? (
            <p className="cv-form__error" role="alert">
              {error}
            </p>
          ) : null}
          <div className="cv-dialog__actions">
            <button type="button" className="cv-btn cv-btn--secondary" onClick={onClose}>
              Annuler
            </button>
            <button type="submit" className="cv-btn cv-btn--primary" disabled={creating}>
              {creating ? "…" : "Créer"}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
