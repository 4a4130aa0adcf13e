import type { ReactNode } from "react";
import { Link } from "react-router";

export interface PageHeaderProps {
  title: string;
  description?: string;
  meta?: ReactNode;
  /** Route path of the back link; no back link without it. */
  backTo?: string;
  backLabel?: string;
  actions?: ReactNode;
}

function isShown(content: ReactNode): boolean {
  return content !== undefined && content !== null && content !== false && content !== "";
}

/** The heading block at the top of a page: back link, title, meta and description, then the page's actions. */
export function PageHeader({ title, description, meta, backTo, backLabel = "Retour", actions }: PageHeaderProps) {
  return (
    <header className="cv-page-header">
      <div className="cv-page-header__main">
        {backTo ? (
          <Link className="cv-page-header__back" to={backTo}>
            {`← ${backLabel}`}
          </Link>
        ) : null}
        <h1>{title}</h1>
        {isShown(meta) ? <p className="cv-page-header__meta">{meta}</p> : null}
        {isShown(description) ? <p className="cv-page-header__desc">{description}</p> : null}
      </div>
      {isShown(actions) ? <div className="cv-page-header__actions">{actions}</div> : null}
    </header>
  );
}
