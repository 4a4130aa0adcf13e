// The state of the observation editor: the form, its local draft, folding,
// saving and the subcategory created on the spot. The panel holds it so that
// its list and its keyboard shortcuts can edit, reset and save.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorText } from "../../data/db/errors";
import type { Lot } from "../../data/repositories/lotRecords";
import type { Observation } from "../../data/repositories/observationRecords";
import type { ObservationStatus } from "../../data/repositories/observationRules";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { observationSubcategoriesRepository } from "../../data/repositories/observationSubcategoriesRepository";
import { photosRepository, type Photo } from "../../data/repositories/photosRepository";
import { subscribeSyncChanges } from "../../data/sync/syncChanges";
import { releasePendingPhotoFiles } from "../photos/pendingPhotoFiles";
import { importObservationPhotos, importObservationPhotosSettled, pickImageFiles } from "../photos/photoImport";
import {
  EMPTY_OBSERVATION_DRAFT,
  clearObservationDraft,
  draftFromObservation,
  hasObservationDraftContent,
  readObservationDraft,
  writeObservationDraft,
  type ObservationDraft,
} from "./observationDraft";

/** The draft is stored this long after the last change. */
export const DRAFT_WRITE_DELAY_MS = 700;

/** Shown when the observation being changed was deleted meanwhile (by a synchronisation, say). */
export const OBSERVATION_GONE_TEXT = "Cette observation n'existe plus : elle a été supprimée, peut-être sur un autre appareil. Votre texte et son brouillon sont conservés.";

export interface ObservationEditorContext {
  projectId: string;
  meetingId: string;
  lots: readonly Lot[];
  /** Reads the meeting's observations again and hands them to the page. */
  reloadObservations(): Promise<void>;
  /** Reads the project's subcategories again. */
  reloadSubcategories(): Promise<void>;
  setErrorText(text: string | null): void;
  /** Changes whenever the synchronisation's last sync time or pending count changes. */
  syncRevision?: string;
}

export interface ObservationEditorState {
  projectId: string;
  draft: ObservationDraft;
  draftNotice: string | null;
  expanded: boolean;
  saving: boolean;
  newSubcategoryName: string;
  creatingSubcategory: boolean;
  /** The observation in the editor: the draft's id, else the last one loaded by "Éditer". */
  editedId: string | null;
  change(patch: Partial<ObservationDraft>): void;
  selectLot(lotId: string): void;
  toggleExpanded(): void;
  setNewSubcategoryName(name: string): void;
  createSubcategory(): Promise<void>;
  edit(observation: Observation): void;
  reset(): void;
  startNew(): void;
  save(): Promise<void>;
  /** Gives the form the stored status of the observation it holds. */
  takeStoredStatus(id: string, status: ObservationStatus): void;
  /** The photos of the observation in the editor (none for a new one). */
  photos: Photo[];
  /** Image paths waiting for the new observation, imported when it is saved. */
  pendingPaths: string[];
  /** A file dialog or a photo import of the editor is running. */
  picking: boolean;
  setPendingPaths(paths: string[]): void;
  reloadPhotos(): Promise<void>;
  /** Imports image files into the observation in the editor. */
  importPhotos(paths: string[]): Promise<void>;
  /** The image dialog for a new observation; gives no path when it fails. */
  pickPendingPaths(): Promise<string[]>;
  /** The form element, scrolled into view when the editor opens for an observation. */
  formRef: React.RefObject<HTMLFormElement | null>;
}

/** The fields written for the form: texts trimmed, empty values as none. */
export function observationFieldsOf(draft: ObservationDraft) {
  const orNone = (text: string) => (text.trim() === "" ? null : text);
  return {
    rawText: draft.rawText.trim(),
    formattedText: draft.formattedText.trim() === "" ? null : draft.formattedText.trim(),
    status: draft.status,
    priority: draft.priority,
    lotId: orNone(draft.lotId),
    companyId: orNone(draft.companyId),
    subcategoryId: orNone(draft.subcategoryId),
    dueDate: orNone(draft.dueDate),
    isIncludedInReport: draft.isIncludedInReport,
  };
}

export function useObservationEditor(context: ObservationEditorContext): ObservationEditorState {
  const { projectId, meetingId } = context;
  const [draft, setDraft] = useState<ObservationDraft>(EMPTY_OBSERVATION_DRAFT);
  const [draftLoaded, setDraftLoaded] = useState(false);
  const [draftNotice, setDraftNotice] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [scrollPending, setScrollPending] = useState(false);
  const [lastEditedId, setLastEditedId] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [newSubcategoryName, setNewSubcategoryName] = useState("");
  const [creatingSubcategory, setCreatingSubcategory] = useState(false);
  const [photos, setPhotos] = useState<Photo[]>([]);
  const [pendingPaths, setPendingPathsState] = useState<string[]>([]);
  const [picking, setPicking] = useState(false);
  const pickingRef = useRef(false);
  const formRef = useRef<HTMLFormElement | null>(null);
  const restored = useRef<ObservationDraft | null>(null);
  const savingRef = useRef(false);
  const latest = useRef({ draft, context, pendingPaths, lastEditedId });
  latest.current = { draft, context, pendingPaths, lastEditedId };

  // Paths leaving the list are no longer spared by the orphan clean-up.
  const setPendingPaths = useCallback((paths: string[]) => {
    releasePendingPhotoFiles(latest.current.pendingPaths.filter((path) => !paths.includes(path)));
    latest.current.pendingPaths = paths;
    setPendingPathsState(paths);
  }, []);

  const photoTargetId = draft.id ?? lastEditedId;
  const reloadPhotos = useCallback(async () => {
    const target = latest.current.draft.id ?? latest.current.lastEditedId;
    setPhotos(target ? await photosRepository.findByObservationId(target) : []);
  }, []);
  // A synchronisation may bring, change or remove photos of the observation in the editor.
  const syncRevision = context.syncRevision;
  useEffect(() => {
    void reloadPhotos().catch((error: unknown) => latest.current.context.setErrorText(errorText(error)));
  }, [photoTargetId, syncRevision, reloadPhotos]);
  useEffect(
    () =>
      subscribeSyncChanges((change) => {
        if (change.dataChanged) void reloadPhotos().catch((error: unknown) => latest.current.context.setErrorText(errorText(error)));
      }),
    [reloadPhotos],
  );

  // The stored draft is looked at once; the restore does not unfold the editor.
  useEffect(() => {
    const stored = readObservationDraft(meetingId);
    if (stored && hasObservationDraftContent(stored)) {
      restored.current = stored;
      setDraft(stored);
      setDraftNotice("Brouillon local restauré");
    }
    setDraftLoaded(true);
  }, [meetingId]);

  // Every later change is stored 700 ms after the last one; an empty form removes the copy.
  useEffect(() => {
    if (!draftLoaded || draft === restored.current) return;
    if (!hasObservationDraftContent(draft)) {
      clearObservationDraft(meetingId);
      setDraftNotice(null);
      return;
    }
    const timer = window.setTimeout(() => {
      writeObservationDraft(meetingId, draft);
      setDraftNotice("Brouillon enregistré localement");
    }, DRAFT_WRITE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [draft, draftLoaded, meetingId]);

  // Opening the editor for an observation or a new one brings the form to the top of the view.
  useEffect(() => {
    if (!expanded || !scrollPending) return;
    setScrollPending(false);
    requestAnimationFrame(() => requestAnimationFrame(() => formRef.current?.scrollIntoView?.({ behavior: "smooth", block: "start" })));
  }, [expanded, scrollPending, draft.id]);

  const change = useCallback((patch: Partial<ObservationDraft>) => setDraft((current) => ({ ...current, ...patch })), []);

  const selectLot = (lotId: string) => {
    const lot = context.lots.find((candidate) => candidate.id === lotId);
    change({ lotId, subcategoryId: "", companyId: lotId === "" ? "" : (lot?.companyId ?? "") });
  };

  const reset = useCallback(() => {
    setLastEditedId(null);
    setDraft(EMPTY_OBSERVATION_DRAFT);
    setPendingPaths([]);
    latest.current.context.setErrorText(null);
    clearObservationDraft(meetingId);
    setDraftNotice(null);
    setExpanded(false);
  }, [meetingId, setPendingPaths]);

  const startNew = useCallback(() => {
    reset();
    setScrollPending(true);
    setExpanded(true);
  }, [reset]);

  const edit = useCallback((observation: Observation) => {
    if (pickingRef.current) return;
    setLastEditedId(observation.id);
    setPendingPaths([]);
    setScrollPending(true);
    setExpanded(true);
    setDraft(draftFromObservation(observation));
    latest.current.context.setErrorText(null);
  }, [setPendingPaths]);

  const save = useCallback(async () => {
    const { draft: form, context: current } = latest.current;
    if (savingRef.current) return;
    if (form.rawText.trim() === "") {
      current.setErrorText("Le texte brut est obligatoire.");
      setExpanded(true);
      return;
    }
    savingRef.current = true;
    setSaving(true);
    current.setErrorText(null);
    let created = false;
    try {
      const fields = observationFieldsOf(form);
      let observationId = form.id;
      if (observationId) {
        // Nothing is written for an observation that no longer exists: the failure keeps the form and its draft.
        if (!(await observationsRepository.update(observationId, fields))) throw new Error(OBSERVATION_GONE_TEXT);
      } else {
        observationId = (await observationsRepository.create({ projectId: current.projectId, meetingId: current.meetingId, ...fields, carriedFromObservationId: null })).id;
        created = true;
        if (latest.current.pendingPaths.length > 0) {
          // From here the form edits the new observation, so that saving again after a failed import does not create a second one.
          const createdId = observationId;
          setDraft((shown) => ({ ...shown, id: createdId }));
        }
      }
      await importPendingPaths(current, observationId);
      await current.reloadObservations();
      reset();
    } catch (error) {
      // An observation created before its photos failed is listed all the same.
      if (created) await current.reloadObservations().catch(() => undefined);
      current.setErrorText(errorText(error) === "Erreur inconnue" ? "Enregistrement observation impossible." : errorText(error));
      setExpanded(true);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  }, [reset]);

  // All the files in one import; those that became photos leave the waiting list, so that a failure keeps only what is left to import.
  const importPendingPaths = async (current: ObservationEditorContext, observationId: string) => {
    const paths = latest.current.pendingPaths;
    if (paths.length === 0) return;
    const { photos, failure } = await importObservationPhotosSettled({ projectId: current.projectId, meetingId: current.meetingId, observationId, sourcePaths: paths });
    setPendingPaths(paths.slice(photos.length));
    if (failure) throw failure.error;
  };

  const importPhotos = async (paths: string[]) => {
    const target = draft.id ?? lastEditedId;
    if (!target || paths.length === 0) return;
    pickingRef.current = true;
    setPicking(true);
    try {
      await importObservationPhotos({ projectId, meetingId, observationId: target, sourcePaths: paths });
      await reloadPhotos();
    } finally {
      pickingRef.current = false;
      setPicking(false);
    }
  };

  const pickPendingPaths = async () => {
    pickingRef.current = true;
    setPicking(true);
    try {
      return await pickImageFiles(true);
    } catch {
      return [];
    } finally {
      pickingRef.current = false;
      setPicking(false);
    }
  };

  const createSubcategory = async () => {
    const name = newSubcategoryName.trim();
    if (name === "" || creatingSubcategory) return;
    setCreatingSubcategory(true);
    try {
      const created = await observationSubcategoriesRepository.create({ projectId, lotId: draft.lotId === "" ? null : draft.lotId, name });
      setNewSubcategoryName("");
      await context.reloadSubcategories();
      change({ subcategoryId: created.id });
    } catch (error) {
      context.setErrorText(errorText(error));
    } finally {
      setCreatingSubcategory(false);
    }
  };

  const takeStoredStatus = useCallback((id: string, status: ObservationStatus) => {
    setDraft((current) => (current.id === id ? { ...current, status } : current));
  }, []);

  return {
    projectId,
    draft,
    draftNotice,
    expanded,
    saving,
    newSubcategoryName,
    creatingSubcategory,
    editedId: draft.id ?? lastEditedId,
    change,
    selectLot,
    toggleExpanded: () => setExpanded((open) => !open),
    setNewSubcategoryName,
    createSubcategory,
    edit,
    reset,
    startNew,
    save,
    takeStoredStatus,
    photos,
    pendingPaths,
    picking,
    setPendingPaths,
    reloadPhotos,
    importPhotos,
    pickPendingPaths,
    formRef,
  };
}
