import { useState } from "react";
import { useNavigate, useParams } from "react-router";

import { projectsRepository, type Project, type ProjectStatus } from "../../data/repositories/projectsRepository";
import { deleteAccountFileQuietly } from "../../data/account/accountFiles";
import { pickAndReplaceProjectCover } from "../../meetings/photos/photoImport";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { ProjectStatusBadge } from "../../shell/components/ProjectStatusBadge";
import { PROJECT_STATUS_OPTIONS } from "../../shell/projectStatus";
import { PROJECT_GONE, runShowingFailure } from "./failureText";
import { MoaPicker } from "./MoaPicker";
import { ProjectCoverField } from "./ProjectCoverField";
import { ProjectFormActions, ProjectFormError, ProjectLocationFields, ProjectNameField, ProjectNotesField, ProjectOwnerSection } from "./ProjectFormParts";
import { ProjectNotFound } from "./ProjectNotFound";
import { ownerFromProject, projectOwnerFields, type ProjectOwnerChoice } from "./projectOwner";
import { assignProjectOwnerLot } from "./projectOwnerLot";
import { projectFormValues, projectTextFields, useProjectForm } from "./useProjectForm";
import { useReadById } from "./useReadById";

/** The edit form of a project; an archived project opens read-only. */
export function ProjectEditPage() {
  const { projectId } = useParams();
  const { value: project, loading } = useReadById(projectId, projectsRepository.findByIdIncludingArchived);
  if (loading) return <LoadingState label="Chargement du chantier…" />;
  if (!project) return <ProjectNotFound />;
  return <ProjectEditForm key={project.id} project={project} />;
}

function ProjectEditForm({ project }: { project: Project }) {
  const navigate = useNavigate();
  const archived = project.deletedAt !== null;
  const form = useProjectForm(projectFormValues(project), archived);
  const [status, setStatus] = useState<ProjectStatus>(project.status);
  const [owner, setOwner] = useState<ProjectOwnerChoice | null>(() => ownerFromProject(project));
  const [pickerOpen, setPickerOpen] = useState(false);
  const [coverPath, setCoverPath] = useState<string | null>(project.coverPhotoUri);
  const [picking, setPicking] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [confirmingRemoval, setConfirmingRemoval] = useState(false);
  const [coverError, setCoverError] = useState<string | null>(null);

  const changeCover = (setBusy: (busy: boolean) => void, change: () => Promise<void>, fallback: string) => {
    setCoverError(null);
    return runShowingFailure(setBusy, change, setCoverError, fallback);
  };

  const pickCover = () =>
    changeCover(
      setPicking,
      async () => {
        const path = await pickAndReplaceProjectCover(project.id, coverPath);
        if (path !== null) setCoverPath(path);
      },
      "Import de photo impossible",
    );

  const removeCover = () =>
    changeCover(
      setRemoving,
      async () => {
        if ((await projectsRepository.update(project.id, { coverPhotoUri: null })) === null) throw new Error(PROJECT_GONE);
        await deleteAccountFileQuietly(coverPath);
        setCoverPath(null);
        setConfirmingRemoval(false);
      },
      "Suppression impossible",
    );

  const save = async () => {
    const saved = await projectsRepository.update(project.id, { ...projectTextFields(form.values), ...projectOwnerFields(owner), status });
    if (saved === null) throw new Error(PROJECT_GONE);
    // An owner rebuilt from the project (empty id) was not changed: its lot stays as it is.
    if (owner === null) await assignProjectOwnerLot(project.id, null);
    else if (owner.id.trim() !== "") await assignProjectOwnerLot(project.id, owner.id);
    navigate(`/projects/${project.id}`);
  };

  return (
    <div className="cv-page">
      <PageHeader
        title="Modifier le chantier"
        meta={project.name}
        backTo={`/projects/${project.id}`}
        backLabel="Chantier"
        actions={<ProjectStatusBadge status={project.status} archived={archived} />}
      />
      <form className="cv-card cv-form" onSubmit={form.submitWith(save, "Enregistrement impossible")} noValidate>
        <h2>Photo du chantier</h2>
        <ProjectCoverField
          imagePath={coverPath}
          disabled={form.saving || archived}
          picking={picking}
          removing={removing}
          onPick={pickCover}
          onRemove={archived ? undefined : () => setConfirmingRemoval(true)}
        />
        <ProjectFormError error={coverError} />
        <h2>Informations</h2>
        <ProjectNameField label="Nom *" error={form.nameError} bind={form.bind} />
        <label>
          Référence
          <input {...form.bind("reference")} />
        </label>
        <label>
          Statut
          <select value={status} disabled={archived} onChange={(event) => setStatus(event.target.value as ProjectStatus)}>
            {PROJECT_STATUS_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <ProjectLocationFields bind={form.bind} />
        <ProjectOwnerSection
          owner={owner}
          disabled={form.saving}
          readOnly={archived}
          emptyHint="Non renseigné"
          onChoose={() => setPickerOpen(true)}
          onRemove={() => setOwner(null)}
        />
        <ProjectNotesField bind={form.bind} />
        <ProjectFormError error={form.formError} />
        {archived ? null : <ProjectFormActions cancelTo={`/projects/${project.id}`} saving={form.saving} label="Enregistrer" busyLabel="Enregistrement…" />}
      </form>
      <MoaPicker open={pickerOpen} onClose={() => setPickerOpen(false)} onSelect={setOwner} />
      <ConfirmDialog
        open={confirmingRemoval}
        title="Supprimer la photo"
        message="La photo sera retirée du chantier."
        confirmLabel="Supprimer"
        destructive
        busy={removing}
        onConfirm={() => void removeCover()}
        onCancel={() => setConfirmingRemoval(false)}
      />
    </div>
  );
}
