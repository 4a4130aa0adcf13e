import { useRef, useState } from "react";
import { useNavigate } from "react-router";

import { deleteAccountFileQuietly } from "../../data/account/accountFiles";
import { projectsRepository, type ProjectInput } from "../../data/repositories/projectsRepository";
import { useProjects } from "../../data/repositories/useProjects";
import { releasePendingPhotoFiles } from "../../meetings/photos/pendingPhotoFiles";
import { pickSingleImageFile, storeProjectCover } from "../../meetings/photos/photoImport";
import { PageHeader } from "../../shell/components/PageHeader";
import { PROJECT_GONE, runShowingFailure } from "./failureText";
import { MoaPicker } from "./MoaPicker";
import { ProjectCoverField } from "./ProjectCoverField";
import { ProjectFormActions, ProjectFormError, ProjectLocationFields, ProjectNameField, ProjectNotesField, ProjectOwnerSection } from "./ProjectFormParts";
import { projectOwnerFields, type ProjectOwnerChoice } from "./projectOwner";
import { assignProjectOwnerLot } from "./projectOwnerLot";
import { EMPTY_PROJECT_FORM, projectTextFields, useProjectForm } from "./useProjectForm";

/** The creation form of a project, with its cover picture and its owner. */
export function ProjectNewPage() {
  const navigate = useNavigate();
  const projects = useProjects();
  const form = useProjectForm(EMPTY_PROJECT_FORM);
  const [owner, setOwner] = useState<ProjectOwnerChoice | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [coverPath, setCoverPath] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  // The project already written by a creation that failed at a later step:
  // submitting again completes it instead of creating a second one.
  const created = useRef<string | null>(null);

  const pickCover = () =>
    runShowingFailure(
      setPicking,
      async () => {
        const picked = await pickSingleImageFile();
        if (picked !== null) setCoverPath(picked);
      },
      form.setFormError,
      "Import de photo impossible",
    );

  const writeProject = async (): Promise<string> => {
    const fields = { ...projectTextFields(form.values), ...projectOwnerFields(owner), projectManager: null, status: "active" } satisfies Partial<ProjectInput>;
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

  const create = async () => {
    const projectId = await writeProject();
    await assignProjectOwnerLot(projectId, owner && owner.id.trim() !== "" ? owner.id : null);
    if (coverPath !== null) await storeCover(projectId, coverPath);
    navigate(`/projects/${projectId}`);
  };

  return (
    <div className="cv-page">
      <PageHeader title="Nouveau chantier" description="Saisie des informations principales." backTo="/projects" backLabel="Chantiers" />
      <form className="cv-card cv-form" onSubmit={form.submitWith(create, "Création impossible")} noValidate>
        <h2>Photo du chantier</h2>
        <ProjectCoverField imagePath={coverPath} disabled={form.saving} picking={picking} onPick={pickCover} onRemove={() => setCoverPath(null)} />
        <h2>Identification</h2>
        <ProjectNameField label="Nom du chantier *" placeholder="Ex : Résidence Les Tilleuls" error={form.nameError} bind={form.bind} />
        <label>
          Référence
          <input {...form.bind("reference")} />
        </label>
        <ProjectLocationFields bind={form.bind} />
        <ProjectOwnerSection owner={owner} disabled={form.saving} onChoose={() => setPickerOpen(true)} onRemove={() => setOwner(null)} />
        <ProjectNotesField bind={form.bind} />
        <ProjectFormError error={form.formError} />
        <ProjectFormActions cancelTo="/projects" saving={form.saving} label="Créer le chantier" busyLabel="Création…" />
      </form>
      <MoaPicker open={pickerOpen} onClose={() => setPickerOpen(false)} onSelect={setOwner} />
    </div>
  );
}
