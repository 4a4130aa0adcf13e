import { Link } from "react-router";

export interface EmptyStateProps {
  title: string;
  description?: string;
  actionLabel?: string;
  /** Route path of the action link. */
  actionTo?: string;
  onAction?(): void;
}

/** What a list shows when it has nothing; its action (a link, a button, or both) needs `actionLabel`. */
export function EmptyState({ title, description, actionLabel, actionTo, onAction }: EmptyStateProps) {
  return (
    <div className="cv-empty-state">
      <h3>{title}</h3>
      {description ? <p>{description}</p> : null}
      {actionLabel && actionTo ? (
        <Link className="cv-btn cv-btn--primary" to={actionTo}>
          {actionLabel}
        </Link>
      ) : null}
      {actionLabel && onAction ? (
        <button type="button" className="cv-btn cv-btn--primary" onClick={() => onAction()}>
          {actionLabel}
        </button>
      ) : null}
    </div>
  );
}
