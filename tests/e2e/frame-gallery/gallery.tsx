// A test-only page that shows the shared components, the home dashboard, the
// update prompt, the project pages, the company pages and the meeting page with the real
// stylesheet, on the harness's origin (real bridge, real SQL service), for the
// end-to-end suite to look at, inside the program's own frame.
import "../../../ui/shell/styles.css";

import { CircleCheck, X } from "lucide-react";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";

import { bindAccountDb } from "../../../ui/data/account/accountDb";
import { companiesRepository } from "../../../ui/data/repositories/companiesRepository";
import { lotsRepository } from "../../../ui/data/repositories/lotsRepository";
import { meetingsRepository } from "../../../ui/data/repositories/meetingsRepository";
import { projectsRepository } from "../../../ui/data/repositories/projectsRepository";
import { HomeDashboard } from "../../../ui/pages/home/HomeDashboard";
import { AuthContext } from "../../../ui/shell/auth/AuthProvider";
import { ConfirmDialog } from "../../../ui/shell/components/ConfirmDialog";
import { EmptyState } from "../../../ui/shell/components/EmptyState";
import { LoadingState } from "../../../ui/shell/components/LoadingState";
import { PageHeader } from "../../../ui/shell/components/PageHeader";
import { ProjectStatusBadge } from "../../../ui/shell/components/ProjectStatusBadge";
import { SearchField } from "../../../ui/shell/components/SearchField";
import { LoginPage } from "../../../ui/shell/login/LoginPage";
import { UpdatePrompt } from "../../../ui/shell/update/UpdatePrompt";
import { Frame, galleryEmail as email, params, signedOut } from "./frame";
import { meetingView } from "./meeting";
import { CompaniesRoad, startCompaniesRoad } from "./companiesRoad";
import { observationsRoad } from "./observationsRoad";
import { oprDocumentsView } from "./oprDocuments";
import { ProjectsRoad, startProjectsRoad } from "./projectsRoad";

function Components() {
  const [search, setSearch] = useState("");
  const [confirming, setConfirming] = useState(params.get("dialog") === "open");
  return (
    <Frame>
      <div className="cv-page">
        <PageHeader
          title="Chantiers"
          backTo="/"
          backLabel="Accueil"
          meta="3 chantiers"
          description="Les chantiers suivis sur ce poste."
          actions={
            <>
              <button type="button" className="cv-btn cv-btn--secondary" onClick={() => setConfirming(true)}>
                Archiver
              </button>
              <a className="cv-btn cv-btn--primary" href="#">
                Nouveau chantier
              </a>
            </>
          }
        />
        <div className="cv-toolbar">
          <SearchField value={search} onChange={setSearch} label="Rechercher un chantier" />
          <ProjectStatusBadge status="active" />
          <ProjectStatusBadge status="paused" />
          <ProjectStatusBadge status="completed" />
          <ProjectStatusBadge status="active" archived />
        </div>
        <div className="cv-split">
          <EmptyState title="Aucun chantier" description="Créez votre premier chantier pour commencer." actionLabel="Nouveau chantier" actionTo="/projects/new" />
          <section className="cv-card">
            <h2>Carte</h2>
            <p>Un paragraphe de carte en texte secondaire.</p>
          </section>
        </div>
        <LoadingState label="Chargement des chantiers…" inline />
      </div>
      <ConfirmDialog
        open={confirming}
        title="Archiver le chantier ?"
        message="Le chantier restera consultable dans les chantiers archivés."
        confirmLabel="Archiver"
        destructive
        onConfirm={() => setConfirming(false)}
        onCancel={() => setConfirming(false)}
      />
    </Frame>
  );
}

/** Static markup of the families that later pages use: sign-in card, forms, feedback, lists, chips, tables. */
function Families() {
  return (
    <div className="cv-page app-content">
      <div className="cv-split">
        <AuthContext.Provider value={signedOut}>
          <LoginPage />
        </AuthContext.Provider>
        <div className="cv-page">
          <div className="cv-feedback cv-feedback--success" role="status">
            <span className="cv-feedback__icon">
              <CircleCheck size={20} aria-hidden="true" />
            </span>
            <div className="cv-feedback__body">
              <p className="cv-feedback__title">Enregistré</p>
              <p className="cv-feedback__message">Les paramètres ont été enregistrés.</p>
            </div>
            <button type="button" className="cv-feedback__dismiss" aria-label="Fermer">
              <X size={16} aria-hidden="true" />
            </button>
          </div>
          <div className="cv-tabs" role="tablist">
            <button type="button" role="tab" aria-selected="true" className="cv-tabs__btn cv-tabs__btn--active">
              Entreprises (2)
            </button>
            <button type="button" role="tab" aria-selected="false" className="cv-tabs__btn">
              Catalogue lots (30)
            </button>
          </div>
          <div className="cv-list">
            <a href="#" className="cv-list-row">
              <span className="cv-list-row__avatar">M</span>
              <span className="cv-list-row__body">
                <strong>Maçonnerie Dupont</strong>
                <div className="cv-list-row__muted">Jean Dupont · Lyon</div>
              </span>
              <span className="cv-chips">
                <span className="cv-chip">02 Gros œuvre</span>
                <span className="cv-chip cv-chip--active">05 Couverture</span>
              </span>
            </a>
            <a href="#" className="cv-list-row">
              <span className="cv-list-row__avatar">C</span>
              <span className="cv-list-row__body">
                <strong>Couverture Leroy</strong>
                <div className="cv-list-row__muted">Aucun lot associé</div>
              </span>
            </a>
          </div>
          <div className="cv-chip-row">
            <button type="button" aria-pressed="true" className="cv-selectable-chip cv-selectable-chip--selected cv-selectable-chip--success">
              Présent
            </button>{" "}
            <button type="button" aria-pressed="false" className="cv-selectable-chip">
              Absent
            </button>{" "}
            <button type="button" disabled className="cv-selectable-chip">
              Excusé
            </button>{" "}
            <span className="cv-segmented">
              <button type="button" className="cv-segmented__btn cv-segmented__btn--active">
                Chantier
              </button>
              <button type="button" className="cv-segmented__btn">
                MOE
              </button>
            </span>
          </div>
          <div className="cv-table-wrap">
            <table className="cv-table">
              <thead>
                <tr>
                  <th>Code</th>
                  <th>Nom</th>
                  <th>Catégorie</th>
                </tr>
              </thead>
              <tbody>
                <tr className="cv-table__row--active">
                  <td>02</td>
                  <td>Gros œuvre</td>
                  <td>Chantier</td>
                </tr>
                <tr>
                  <td>MOE</td>
                  <td>Maîtrise d'œuvre</td>
                  <td>MOE</td>
                </tr>
              </tbody>
            </table>
          </div>
          <div className="cv-backup-progress">
            <div className="cv-backup-progress__row">
              <span className="cv-backup-progress__phase">Photos</span>
              <span className="cv-backup-progress__percent">42 %</span>
            </div>
            <div className="cv-backup-progress__track">
              <div className="cv-backup-progress__bar" style={{ width: "42%" }} />
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

/** A fresh account with a few projects, companies, lots and meetings. */
async function seedAccount(): Promise<void> {
  await bindAccountDb("gallery");
  if ((await projectsRepository.findAll()).length > 0) return;
  const base = { reference: null, address: null, postalCode: null, city: "Lyon", clientName: null, clientEmail: null, clientPhone: null, projectOwner: null, projectManager: null, description: null, coverPhotoUri: null };
  const school = await projectsRepository.create({ ...base, name: "Groupe scolaire Jean Moulin", status: "active" });
  const gym = await projectsRepository.create({ ...base, name: "Gymnase des Brotteaux", status: "paused" });
  const company = { trade: null, contactName: null, email: null, phone: null, address: null, postalCode: null, city: null, notes: null, isActive: true, projectId: null };
  const mason = await companiesRepository.create({ ...company, name: "Maçonnerie Dupont" });
  const roofer = await companiesRepository.create({ ...company, name: "Couverture Leroy" });
  await lotsRepository.create({ projectId: school.id, companyId: mason.id, number: "02", name: "Gros œuvre", displayOrder: 0 });
  await lotsRepository.create({ projectId: gym.id, companyId: mason.id, number: "02", name: "Gros œuvre", displayOrder: 0 });
  await lotsRepository.create({ projectId: gym.id, companyId: roofer.id, number: "05", name: "Couverture", displayOrder: 1 });
  for (const [project, number, date] of [[school, 1, "2025-03-04"], [school, 2, "2025-03-11"], [gym, 1, "2025-03-05"]] as const) {
    await meetingsRepository.create({ projectId: project.id, number, meetingDate: date, status: "draft" });
  }
}

function Home() {
  return (
    <Frame>
      <HomeDashboard
        user={{ id: "gallery", first_name: "Marie", last_name: "Curie", email }}
        lastSyncAt={null}
        syncPanel={
          <section className="cv-card cv-sync-panel" aria-label="Synchronisation (exemple)">
            <h2>Synchronisation</h2>
            <p>À jour</p>
            <button type="button" className="cv-btn cv-btn--secondary">
              Synchroniser maintenant
            </button>
          </section>
        }
      />
    </Frame>
  );
}

async function start() {
  const view = params.get("view");
  if (view === "home") await seedAccount();
  if (view === "projects") await startProjectsRoad();
  if (view === "companies") await startCompaniesRoad();
  const content =
    view === "home" ? (
      <Home />
    ) : view === "update" ? (
      <UpdatePrompt />
    ) : view === "loading" ? (
      <LoadingState />
    ) : view === "families" ? (
      <Families />
    ) : view === "projects" ? (
      <ProjectsRoad />
    ) : view === "companies" ? (
      <CompaniesRoad />
    ) : (
      <Components />
    );
  createRoot(document.getElementById("root")!).render(
    view === "meeting" ? (
      await meetingView()
    ) : view === "observations" ? (
      await observationsRoad()
    ) : view === "opr-documents" ? (
      await oprDocumentsView()
    ) : (
      <MemoryRouter initialEntries={[view === "projects" ? "/projects" : view === "companies" ? "/companies" : "/"]}>{content}</MemoryRouter>
    ),
  );
}

void start();
