import { Link } from "react-router";

import { PageHeader } from "../../shell/components/PageHeader";

/** What a project page shows for an id that matches no project, or when the project cannot be read. */
export function ProjectNotFound() {
  return (
    <div className="cv-page">
      <PageHeader title="Chantier introuvable" backTo="/projects" />
      <section className="cv-card">
        <p>Ce chantier n'existe pas ou a été supprimé.</p>
        <Link className="cv-link" to="/projects">
          Retour aux chantiers
        </Link>
      </section>
    </div>
  );
}
