import { useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";

import { projectsRepository, type ProjectInput } from "../../data/repositories/projectsRepository";
import { useProjects } from "../../data/repositories/useProjects";
import { deleteAccountFileQuietly } from "../../data/account/accountFiles";
import { releasePendingPhotoFiles } from "../../meetings/photos/pendingPhotoFiles";
import { pickSingleImageFile, storeProjectCover } from "../../meetings/photos/photoImport";
import { PageHeader } from "../../shell/components/PageHeader";
import { failureText } from "./failureText";
import { MoaPicker } from "./MoaPicker";
import { ProjectCoverField } from "./ProjectCoverField";
import {
  EMPTY_PROJECT_FORM,
  fieldBinder,
  NAME_REQUIRED,
  PROJECT_GONE,
  ProjectFormActions,
  ProjectFormError,
  ProjectLocationFields,
  ProjectNameField,
  ProjectNotesField,
  ProjectOwnerSection,
  projectTextFields,
} from "./ProjectFormParts";
import { projectOwnerFields, type ProjectOwnerChoice } from "./projectOwner";
import { assignProjectOwnerLot } from "./projectOwnerLot";

/** The creation form of a project, with its cover picture and its owner. */
export function ProjectNewPage() {
  const navigate = useNavigate();
  const projects = useProjects();
  const [values, setValues] = useState(EMPTY_PROJECT_FORM);
  const [owner, setOwner] = useState<ProjectOwnerChoice | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [coverPath, setCoverPath] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [saving, setSaving] = useState(false);
  const [nameError, setNameError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  // The project already written by a creation that failed at a later step:
  // submitting again completes it instead of creating a second one.
  const created = useRef<string | null>(null);

  const pickCover = async () => {
    setPicking(true);
    try {
      const picked = await pickSingleImageFile();
      if (picked !== null) setCoverPath(picked);
    } catch (failure) {
      setFormError(failureText(failure, "Import de photo impossible"));
    } finally {
      setPicking(false);
    }
  };

  const writeProject = async (): Promise<string> => {
    const fields = { ...projectTextFields(values), ...projectOwnerFields(owner), projectManager: null, status: "active" } satisfies Partial<ProjectInput>;
    if (created.current === null) {
      created.current = (await projects.create({ ...fields, coverPhotoUri: null })).id;
      return created.current;
    }
    if ((await projectsRepository.update(created.current, fields)) === null) throw new Error(PROJECT_GONE);
    return created.current;
  };

  const storeCover = async (projectId: string, source: string) => {
    const path = await storeProjectCover(projectId, source);
    try {
      if ((await projectsRepository.update(projectId, { coverPhotoUri: path })) === null) throw new Error(PROJECT_GONE);
    } catch (failure) {
      await deleteAccountFileQuietly(path);
      throw failure;
    } finally {
      // The project names the copy now, or the copy is gone.
      releasePendingPhotoFiles([path]);
    }
    await projects.reload();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (values.name.trim() === "") {
      setNameError(NAME_REQUIRED);
      return;
    }
    setNameError(null);
    setFormError(null);
    setSaving(true);
    try {
      const projectId = await writeProject();
      await assignProjectOwnerLot(projectId, owner && owner.id.trim() !== "" ? owner.id : null);
      if (coverPath !== null) await storeCover(projectId, coverPath);
      navigate(`/projects/${projectId}`);
    } catch (failure) {
      setFormError(failureText(failure, "Création impossible"));
    } finally {
      setSaving(false);
    }
  };

  const bind = fieldBinder(values, setValues, false);
  return (
    <div className="cv-page">
      <PageHeader title="Nouveau chantier" description="Saisie des informations principales." backTo="/projects" backLabel="Chantiers" />
      <form className="cv-card cv-form" onSubmit={submit} noValidate>
        <h2>Photo du chantier</h2>
        <ProjectCoverField imagePath={coverPath} disabled={saving} picking={picking} onPick={pickCover} onRemove={() => setCoverPath(null)} />
        <h2>Identification</h2>
        <ProjectNameField label="Nom du chantier *" placeholder="Ex : Résidence Les Tilleuls" error={nameError} bind={bind} />
        <label>
          Référence
          <input {...bind("reference")} />
        </label>
        <ProjectLocationFields bind={bind} />
        <ProjectOwnerSection owner={owner} disabled={saving} onChoose={() => setPickerOpen(true)} onRemove={() => setOwner(null)} />
        <ProjectNotesField bind={bind} />
        <ProjectFormError error={formError} />
        <ProjectFormActions cancelTo="/projects" saving={saving} label="Créer le chantier" busyLabel="Création…" />
      </form>
      <MoaPicker open={pickerOpen} onClose={() => setPickerOpen(false)} onSelect={setOwner} />
    </div>
  );
}
