import { useImageAddress } from "./imageAddress";

export interface ProjectCoverFieldProps {
  imagePath: string | null;
  disabled: boolean;
  picking: boolean;
  removing?: boolean;
  onPick(): void;
  /** Without it, no removal is offered. */
  onRemove?(): void;
}

/** The project's cover picture, or a placeholder, with the buttons that choose and remove it. */
export function ProjectCoverField({ imagePath, disabled, picking, removing = false, onPick, onRemove }: ProjectCoverFieldProps) {
  const address = useImageAddress(imagePath);
  const busy = disabled || picking || removing;
  return (
    <div className="cv-project-cover-field">
      {address ? (
        <img className="cv-project-cover-field__preview" src={address} alt="Photo du chantier" />
      ) : (
        <div className="cv-project-cover-field__placeholder">Aucune photo de chantier</div>
      )}
      <div className="cv-project-cover-field__actions">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={onPick}>
          {picking ? "Ouverture…" : "Choisir une photo"}
        </button>
        {imagePath && onRemove ? (
          <button type="button" className="cv-btn cv-btn--ghost" disabled={busy} onClick={onRemove}>
            {removing ? "Suppression…" : "Supprimer la photo"}
          </button>
        ) : null}
      </div>
    </div>
  );
}
