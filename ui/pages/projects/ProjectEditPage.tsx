import { useState, type FormEvent } from "react";
import { useNavigate, useParams } from "react-router";

import { projectsRepository, type Project, type ProjectStatus } from "../../data/repositories/projectsRepository";
import { deleteAccountFileQuietly } from "../../data/account/accountFiles";
import { pickAndReplaceProjectCover } from "../../meetings/photos/photoImport";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { ProjectStatusBadge } from "../../shell/components/ProjectStatusBadge";
import { PROJECT_STATUS_OPTIONS } from "../../shell/projectStatus";
import { failureText } from "./failureText";
import { MoaPicker } from "./MoaPicker";
import { ProjectCoverField } from "./ProjectCoverField";
import {
  fieldBinder,
  NAME_REQUIRED,
  PROJECT_GONE,
  ProjectFormActions,
  ProjectFormError,
  ProjectLocationFields,
  ProjectNameField,
  ProjectNotesField,
  ProjectOwnerSection,
  projectFormValues,
  projectTextFields,
} from "./ProjectFormParts";
import { ProjectNotFound } from "./ProjectNotFound";
import { ownerFromProject, projectOwnerFields, type ProjectOwnerChoice } from "./projectOwner";
import { assignProjectOwnerLot } from "./projectOwnerLot";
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
  const [values, setValues] = useState(() => projectFormValues(project));
  const [status, setStatus] = useState<ProjectStatus>(project.status);
  const [owner, setOwner] = useState<ProjectOwnerChoice | null>(() => ownerFromProject(project));
  const [pickerOpen, setPickerOpen] = useState(false);
  const [coverPath, setCoverPath] = useState<string | null>(project.coverPhotoUri);
  const [saving, setSaving] = useState(false);
  const [picking, setPicking] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [confirmingRemoval, setConfirmingRemoval] = useState(false);
  const [nameError, setNameError] = useState<string | null>(null);
  const [coverError, setCoverError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);

  const pickCover = async () => {
    setPicking(true);
    setCoverError(null);
    try {
      const path = await pickAndReplaceProjectCover(project.id, coverPath);
      if (path !== null) setCoverPath(path);
    } catch (failure) {
      setCoverError(failureText(failure, "Import de photo impossible"));
    } finally {
      setPicking(false);
    }
  };

  const removeCover = async () => {
    setRemoving(true);
    setCoverError(null);
    try {
      if ((await projectsRepository.update(project.id, { coverPhotoUri: null })) === null) throw new Error(PROJECT_GONE);
      await deleteAccountFileQuietly(coverPath);
      setCoverPath(null);
      setConfirmingRemoval(false);
    } catch (failure) {
      setCoverError(failureText(failure, "Suppression impossible"));
    } finally {
      setRemoving(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (archived) return;
    if (values.name.trim() === "") {
      setNameError(NAME_REQUIRED);
      return;
    }
    setNameError(null);
    setFormError(null);
    setSaving(true);
    try {
      const saved = await projectsRepository.update(project.id, { ...projectTextFields(values), ...projectOwnerFields(owner), status });
      if (saved === null) throw new Error(PROJECT_GONE);
      // An owner rebuilt from the project (empty id) was not changed: its lot stays as it is.
      if (owner === null) await assignProjectOwnerLot(project.id, null);
      else if (owner.id.trim() !== "") await assignProjectOwnerLot(project.id, owner.id);
      navigate(`/projects/${project.id}`);
    } catch (failure) {
      setFormError(failureText(failure, "Enregistrement impossible"));
    } finally {
      setSaving(false);
    }
  };

  const bind = fieldBinder(values, setValues, archived);
  return (
    <div className="cv-page">
      <PageHeader
        title="Modifier le chantier"
        meta={project.name}
        backTo={`/projects/${project.id}`}
        backLabel="Chantier"
        actions={<ProjectStatusBadge status={project.status} archived={archived} />}
      />
      <form className="cv-card cv-form" onSubmit={submit} noValidate>
        <h2>Photo du chantier</h2>
        <ProjectCoverField
          imagePath={coverPath}
          disabled={saving || archived}
          picking={picking}
          removing={removing}
          onPick={pickCover}
          onRemove={archived ? undefined : () => setConfirmingRemoval(true)}
        />
        <ProjectFormError error={coverError} />
        <h2>Informations</h2>
        <ProjectNameField label="Nom *" error={nameError} bind={bind} />
        <label>
          Référence
          <input {...bind("reference")} />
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
        <ProjectLocationFields bind={bind} />
        <ProjectOwnerSection
          owner={owner}
          disabled={saving}
          readOnly={archived}
          emptyHint="Non renseigné"
          onChoose={() => setPickerOpen(true)}
          onRemove={() => setOwner(null)}
        />
        <ProjectNotesField bind={bind} />
        <ProjectFormError error={formError} />
        {archived ? null : <ProjectFormActions cancelTo={`/projects/${project.id}`} saving={saving} label="Enregistrer" busyLabel="Enregistrement…" />}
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
