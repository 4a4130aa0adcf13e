import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { AiBatchReviewDialog } from "../../assist/AiBatchReviewDialog";
import { useObservationAiActions } from "../../assist/observationAiActions";
import { useAiQuota } from "../../assist/useAiQuota";
import { aiFlagOn, useAppSettings } from "../../assist/useAppSettings";
import { errorText } from "../../data/db/errors";
import type { Company } from "../../data/repositories/companiesRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import type { Observation } from "../../data/repositories/observationRecords";
import type { ObservationStatus } from "../../data/repositories/observationRules";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { observationSubcategoriesRepository, type ObservationSubcategory } from "../../data/repositories/observationSubcategoriesRepository";
import { formatLotLabel } from "../../data/rules/lotLabels";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { EmptyState } from "../../shell/components/EmptyState";
import { SearchField } from "../../shell/components/SearchField";
import { FormError } from "../FormError";
import { DuplicateToLotsDialog } from "./DuplicateToLotsDialog";
import { hasObservationDraftContent } from "./observationDraft";
import type { StorageQuota } from "../photos/photoQuota";
import { ObservationEditor } from "./ObservationEditor";
import { ObservationGroupList, type ObservationRowActions } from "./ObservationGroupList";
import { buildObservationGroups, filterObservations, foldingDefaults, isFilteringActive, moveNeighbour, reconcileFolding } from "./observationGroups";
import { ObservationStatusPicker } from "./ObservationStatusPicker";
import { OBSERVATION_STATUS_OPTIONS } from "./observationVocabulary";
import { VocabularyOptions } from "./VocabularyOptions";
import { useObservationEditor } from "./useObservationEditor";
import { useObservationShortcuts } from "./useObservationShortcuts";

export interface ObservationsPanelProps {
  projectId: string;
  meetingId: string;
  /** The project's lots. */
  lots: readonly Lot[];
  /** The project's participants, by name. */
  companies: readonly Company[];
  /** The meeting's observations, as the page holds them. */
  observations: readonly Observation[];
  /** Each new value other than 0 starts a new observation. */
  createSignal: number;
  onObservationsChange(observations: Observation[]): void;
  /** The cloud storage block of the last synchronisation status, when there is one. */
  storageQuota?: StorageQuota | null;
  /** Changes whenever the synchronisation's last sync time or pending count changes. */
  syncRevision?: string;
}

/** The observation editor over the meeting's observations grouped by lot. */
export function ObservationsPanel({ projectId, meetingId, lots, companies, observations, createSignal, onObservationsChange, storageQuota, syncRevision }: ObservationsPanelProps) {
  const [subcategories, setSubcategories] = useState<ObservationSubcategory[]>([]);
  const [searchText, setSearchText] = useState("");
  const [statusFilter, setStatusFilter] = useState("all");
  const [lotFilter, setLotFilter] = useState("all");
  const [groupExpanded, setGroupExpanded] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [subgroupExpanded, setSubgroupExpanded] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [reorderingId, setReorderingId] = useState<string | null>(null);
  const [statusPickerFor, setStatusPickerFor] = useState<string | null>(null);
  const [statusUpdatingId, setStatusUpdatingId] = useState<string | null>(null);
  const [duplicateSource, setDuplicateSource] = useState<Observation | null>(null);
  const [duplicating, setDuplicating] = useState(false);
  const [deleteTarget, setDeleteTarget] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [panelError, setPanelError] = useState<string | null>(null);

  const lotLabels = useMemo(() => new Map(lots.map((lot) => [lot.id, formatLotLabel({ number: lot.number, name: lot.name })])), [lots]);
  const companiesById = useMemo(() => new Map(companies.map((company) => [company.id, company])), [companies]);

  const reloadObservations = useCallback(async () => onObservationsChange(await observationsRepository.findByMeetingId(meetingId)), [meetingId, onObservationsChange]);
  const reloadSubcategories = useCallback(async () => setSubcategories(await observationSubcategoriesRepository.findByProjectId(projectId)), [projectId]);

  useEffect(() => {
    let current = true;
    observationSubcategoriesRepository.findByProjectId(projectId).then(
      (list) => current && setSubcategories(list),
      (error: unknown) => current && setPanelError(errorText(error)),
    );
    return () => {
      current = false;
    };
  }, [projectId]);

  const editor = useObservationEditor({ projectId, meetingId, lots, reloadObservations, reloadSubcategories, setErrorText: setPanelError, syncRevision });
  const { settings } = useAppSettings();
  const aiEnabled = aiFlagOn(settings, "enableAiRewrite");
  const quota = useAiQuota();
  const ai = useObservationAiActions({
    observations,
    lots,
    companies,
    quotaExhausted: quota.quotaExhausted,
    refreshQuota: quota.refresh,
    setErrorText: setPanelError,
    reloadObservations,
  });

  // A new value of the page's signal starts a new observation; the value the panel was shown with does not.
  const seenSignal = useRef(createSignal);
  const { startNew } = editor;
  useEffect(() => {
    if (createSignal === seenSignal.current) return;
    seenSignal.current = createSignal;
    if (createSignal !== 0) startNew();
  }, [createSignal, startNew]);

  const filters = { searchText, statusFilter, lotFilter };
  const filtering = isFilteringActive(filters);
  const context = { lotLabels, companiesById };
  const filtered = filterObservations(observations, filters, context);
  const groups = buildObservationGroups(filtered, context);

  // Each group and subgroup keeps the folding it got when first shown or that the user gave it.
  const { groupParts, subgroupParts } = foldingDefaults({ groups, filtered, subcategories, filtering, editedId: editor.editedId });
  const nextGroups = reconcileFolding(groupExpanded, groupParts);
  if (nextGroups !== groupExpanded) setGroupExpanded(nextGroups);
  const nextSubgroups = reconcileFolding(subgroupExpanded, subgroupParts);
  if (nextSubgroups !== subgroupExpanded) setSubgroupExpanded(nextSubgroups);

  const move = async (id: string, direction: "up" | "down") => {
    const neighbour = moveNeighbour(observations, id, direction);
    if (!neighbour || reorderingId) return;
    setReorderingId(id);
    try {
      await observationsRepository.swapDisplayOrder(id, neighbour.id);
      await reloadObservations();
    } catch (error) {
      setPanelError(errorText(error));
    } finally {
      setReorderingId(null);
    }
  };

  const changeStatus = async (status: ObservationStatus) => {
    const target = observations.find((o) => o.id === statusPickerFor);
    if (!target || target.status === status) {
      setStatusPickerFor(null);
      return;
    }
    setStatusUpdatingId(target.id);
    setPanelError(null);
    try {
      const stored = await observationsRepository.update(target.id, { status });
      await reloadObservations();
      if (stored) editor.takeStoredStatus(target.id, stored.status);
    } catch (error) {
      setPanelError(errorText(error) === "Erreur inconnue" ? "Mise à jour du statut impossible." : errorText(error));
    } finally {
      setStatusUpdatingId(null);
      setStatusPickerFor(null);
    }
  };

  const duplicate = async (lotIds: string[]) => {
    if (!duplicateSource) return;
    setDuplicating(true);
    try {
      for (const lotId of lotIds) {
        const lot = lots.find((candidate) => candidate.id === lotId);
        if (!lot) continue;
        await observationsRepository.create({
          projectId,
          meetingId,
          lotId: lot.id,
          companyId: lot.companyId ?? null,
          subcategoryId: null,
          rawText: duplicateSource.rawText,
          formattedText: duplicateSource.formattedText ?? null,
          status: duplicateSource.status,
          priority: duplicateSource.priority,
          dueDate: duplicateSource.dueDate ?? null,
          isIncludedInReport: duplicateSource.isIncludedInReport,
          carriedFromObservationId: null,
        });
      }
      await reloadObservations();
      setDuplicateSource(null);
    } catch (error) {
      setPanelError(errorText(error));
    } finally {
      setDuplicating(false);
    }
  };

  const confirmDelete = async () => {
    if (!deleteTarget || deleting) return;
    setDeleting(true);
    try {
      await observationsRepository.softDelete(deleteTarget);
      if (editor.editedId === deleteTarget) editor.reset();
      setDeleteTarget(null);
      await reloadObservations();
    } catch (error) {
      setPanelError(errorText(error));
    } finally {
      setDeleting(false);
    }
  };

  useObservationShortcuts({
    save: () => void editor.save(),
    startNew: () => editor.startNew(),
    escape: () => {
      if (duplicateSource) {
        if (!duplicating) setDuplicateSource(null);
        return false;
      }
      if (!editor.draft.id && !hasObservationDraftContent(editor.draft)) return false;
      editor.reset();
      return true;
    },
    move: (direction) => {
      if (!editor.draft.id) return false;
      void move(editor.draft.id, direction);
      return true;
    },
  });

  const rowActions: ObservationRowActions = {
    editedId: editor.editedId,
    reorderingId,
    statusUpdatingId,
    atEnd: (o, direction) => moveNeighbour(observations, o.id, direction) === null,
    move: (o, direction) => void move(o.id, direction),
    openStatus: (o) => setStatusPickerFor(o.id),
    edit: (o) => editor.edit(o),
    duplicate: (o) => setDuplicateSource(o),
    remove: (o) => setDeleteTarget(o.id),
  };
  const pickerObservation = observations.find((o) => o.id === statusPickerFor);

  return (
    <div className="cv-panel-section cv-observations-panel">
      <ObservationEditor
        editor={editor}
        lots={lots}
        companies={companies}
        companiesById={companiesById}
        subcategories={subcategories}
        errorText={panelError}
        storageQuota={storageQuota}
        ai={ai}
        aiEnabled={aiEnabled}
        quota={quota}
      />
      <section className="cv-card" aria-label="Observations par lot">
        <div className="cv-section__head">
          <h2>Observations par lot</h2>
          {aiEnabled ? (
            <button
              type="button"
              className="cv-btn cv-btn--secondary cv-btn--sm"
              disabled={ai.running !== null || quota.quotaExhausted || observations.length === 0}
              onClick={() => void ai.proposeBatchRewrites()}
            >
              {ai.running === "batch" ? "IA en cours…" : "Améliorer les observations (IA)"}
            </button>
          ) : null}
        </div>
        <FormError message={ai.failure?.place === "list" ? ai.failure.text : null} bringIntoView />
        {editor.expanded ? null : <FormError message={panelError} />}
        <div className="cv-toolbar">
          <SearchField value={searchText} onChange={setSearchText} placeholder="Rechercher un texte, lot, entreprise…" label="Rechercher une observation" />
          <label className="cv-field cv-field--inline">
            <span className="sr-only">Filtrer par statut</span>
            <select value={statusFilter} onChange={(event) => setStatusFilter(event.target.value)}>
              <option value="all">Tous statuts</option>
              <VocabularyOptions options={OBSERVATION_STATUS_OPTIONS} />
            </select>
          </label>
          <label className="cv-field cv-field--inline">
            <span className="sr-only">Filtrer par lot</span>
            <select value={lotFilter} onChange={(event) => setLotFilter(event.target.value)}>
              <option value="all">Tous les lots</option>
              <option value="general">Généralités</option>
              {lots.map((lot) => (
                <option key={lot.id} value={lot.id}>
                  {lotLabels.get(lot.id)}
                </option>
              ))}
            </select>
          </label>
        </div>
        {observations.length === 0 ? (
          <EmptyState title="Aucune observation" description="Ajoutez une observation à cette réunion." />
        ) : groups.length === 0 ? (
          <EmptyState title="Aucun résultat" description="Modifiez les filtres de recherche." />
        ) : (
          <ObservationGroupList
            groups={groups}
            observations={filtered}
            subcategories={subcategories}
            lotLabels={lotLabels}
            companiesById={companiesById}
            groupExpanded={groupExpanded}
            subgroupExpanded={subgroupExpanded}
            onToggleGroup={(key) => setGroupExpanded((map) => new Map(map).set(key, !map.get(key)))}
            onToggleSubgroup={(groupKey, key) => {
              setGroupExpanded((map) => new Map(map).set(groupKey, true));
              setSubgroupExpanded((map) => new Map(map).set(key, !map.get(key)));
            }}
            actions={rowActions}
          />
        )}
      </section>

      <ObservationStatusPicker
        open={pickerObservation !== undefined}
        currentStatus={pickerObservation?.status ?? "todo"}
        busy={statusUpdatingId !== null}
        onClose={() => setStatusPickerFor(null)}
        onSelect={(status) => void changeStatus(status)}
      />
      <DuplicateToLotsDialog
        open={duplicateSource !== null}
        observation={duplicateSource}
        lots={lots}
        busy={duplicating}
        onCancel={() => {
          if (!duplicating) setDuplicateSource(null);
        }}
        onConfirm={(lotIds) => void duplicate(lotIds)}
      />
      <AiBatchReviewDialog
        open={ai.batchOpen}
        proposals={ai.batchProposals}
        busy={ai.running === "apply"}
        onRemove={ai.removeBatchProposal}
        onApply={() => void ai.applyBatchProposals()}
        onCancel={ai.cancelBatch}
      />
      <ConfirmDialog
        open={deleteTarget !== null}
        title="Supprimer l'observation"
        message="Suppression logique : l'observation sera retirée de la réunion et synchronisée."
        confirmLabel="Supprimer"
        destructive
        busy={deleting}
        onConfirm={() => void confirmDelete()}
        onCancel={() => {
          if (!deleting) setDeleteTarget(null);
        }}
      />
    </div>
  );
}
