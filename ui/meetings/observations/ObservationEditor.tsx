import { useId } from "react";

import { AiQuotaLine } from "../../assist/AiQuotaLine";
import { AiReviewDialog } from "../../assist/AiReviewDialog";
import { proposeAiCorrection, proposeAiRewrite, proposeObservationFromNote } from "../../assist/aiProposals";
import { AI_ACTION_TITLES, singleActionInput, type AiActionKind, type ObservationAiState } from "../../assist/observationAiActions";
import type { AiQuotaState } from "../../assist/useAiQuota";
import { observationDisplayText } from "../../data/rules/observationText";

import type { Company } from "../../data/repositories/companiesRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import type { ObservationPriority, ObservationStatus } from "../../data/repositories/observationRules";
import type { ObservationSubcategory } from "../../data/repositories/observationSubcategoriesRepository";
import { FormError } from "../FormError";
import { ManagedPhotoGallery } from "../photos/ManagedPhotoGallery";
import { PendingObservationPhotos } from "../photos/PendingObservationPhotos";
import { pickImageFiles } from "../photos/photoImport";
import type { StorageQuota } from "../photos/photoQuota";
import { hasObservationDraftContent } from "./observationDraft";
import { ObservationLotPicker } from "./ObservationLotPicker";
import { OBSERVATION_PRIORITY_OPTIONS, OBSERVATION_STATUS_OPTIONS } from "./observationVocabulary";
import { VocabularyOptions } from "./VocabularyOptions";
import type { ObservationEditorState } from "./useObservationEditor";

export interface ObservationEditorProps {
  editor: ObservationEditorState;
  lots: readonly Lot[];
  /** The participants, by name. */
  companies: readonly Company[];
  companiesById: ReadonlyMap<string, Company>;
  subcategories: readonly ObservationSubcategory[];
  errorText: string | null;
  /** The cloud storage block of the last synchronisation status, when there is one. */
  storageQuota?: StorageQuota | null;
  /** The panel's cloud text actions. */
  ai: ObservationAiState;
  /** False when the settings turn the observation AI actions off. */
  aiEnabled: boolean;
  quota: AiQuotaState;
}

const AI_BUTTONS: ReadonlyArray<{ kind: AiActionKind; label: string }> = [
  { kind: "improve", label: "IA améliorer" },
  { kind: "correct", label: "IA corriger" },
  { kind: "note", label: "Note → observation" },
];

function editorHint(editor: ObservationEditorState): string {
  if (editor.draftNotice) return editor.draftNotice;
  if (editor.draft.id) return "Édition en cours";
  if (hasObservationDraftContent(editor.draft)) return "Brouillon local enregistré";
  return "Ajouter ou modifier une observation";
}

/** The form in which one observation of the meeting is written or changed. */
export function ObservationEditor({ editor, lots, companies, companiesById, subcategories, errorText, storageQuota, ai, aiEnabled, quota }: ObservationEditorProps) {
  const formId = useId();
  const { draft } = editor;
  const editing = Boolean(draft.id);
  const draftLot = lots.find((lot) => lot.id === draft.lotId);
  const companyFixed = Boolean(draftLot?.companyId);
  const lotSubcategories = subcategories.filter((s) => (s.lotId ?? "") === draft.lotId);
  const showCancel = editing || hasObservationDraftContent(draft) || editor.pendingPaths.length > 0;
  const runAiAction = (kind: AiActionKind) => {
    const input = singleActionInput(draft, { lots, companies });
    const operation = kind === "improve" ? () => proposeAiRewrite(input) : kind === "correct" ? () => proposeAiCorrection(input.rawText) : () => proposeObservationFromNote(input);
    void ai.runSingleAiAction(kind, AI_ACTION_TITLES[kind], operation);
  };
  const aiDisabled = ai.running !== null || quota.quotaExhausted || observationDisplayText(draft) === "";
  return (
    <section className="cv-card cv-observation-editor" aria-label={editing ? "Modifier l'observation" : "Nouvelle observation"}>
      <h2 className="cv-section__title">
        <button type="button" className="cv-accordion__toggle" aria-expanded={editor.expanded} aria-controls={formId} onClick={() => editor.toggleExpanded()}>
          <strong>{editing ? "Modifier l'observation" : "Nouvelle observation"}</strong>
          <span className="cv-hint">{editorHint(editor)}</span>
          <span className="cv-accordion__chevron" aria-hidden="true">
            {editor.expanded ? "▾" : "▸"}
          </span>
        </button>
      </h2>
      <form
        id={formId}
        ref={editor.formRef}
        className="cv-form"
        hidden={!editor.expanded}
        onSubmit={(event) => {
          event.preventDefault();
          void editor.save();
        }}
      >
        <p className="cv-keyboard-hint">Raccourcis : Ctrl+S enregistrer · Ctrl+N nouvelle · Échap annuler · Alt+↑/↓ réordonner (en édition)</p>
        <ObservationLotPicker lots={lots} companiesById={companiesById} selectedLotId={draft.lotId} onSelect={editor.selectLot} />
        <AiQuotaLine label={quota.label} loading={quota.loading} error={quota.error} quotaExhausted={quota.quotaExhausted} />
        {aiEnabled ? (
          <div role="group" aria-label="Actions IA">
            <div className="cv-ai-actions">
              {AI_BUTTONS.map(({ kind, label }) => (
                <button key={kind} type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={aiDisabled} onClick={() => runAiAction(kind)}>
                  {ai.running === kind ? "IA en cours…" : label}
                </button>
              ))}
            </div>
            <FormError message={ai.failure?.place === "editor" ? ai.failure.text : null} bringIntoView />
          </div>
        ) : null}
        <label>
          Texte brut *
          <textarea rows={4} value={draft.rawText} onChange={(event) => editor.change({ rawText: event.target.value })} />
        </label>
        <label>
          Texte formaté
          <textarea rows={3} value={draft.formattedText} onChange={(event) => editor.change({ formattedText: event.target.value })} />
        </label>
        <div className="cv-form-row">
          <label>
            Statut
            <select value={draft.status} onChange={(event) => editor.change({ status: event.target.value as ObservationStatus })}>
              <VocabularyOptions options={OBSERVATION_STATUS_OPTIONS} />
            </select>
          </label>
          <label>
            Priorité
            <select value={draft.priority} onChange={(event) => editor.change({ priority: event.target.value as ObservationPriority })}>
              <VocabularyOptions options={OBSERVATION_PRIORITY_OPTIONS} />
            </select>
          </label>
        </div>
        <div className="cv-form-row">
          <label>
            Entreprise
            <select value={draft.companyId} disabled={companyFixed} onChange={(event) => editor.change({ companyId: event.target.value })}>
              <option value="">Non rattachée</option>
              {companies.map((company) => (
                <option key={company.id} value={company.id}>
                  {company.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            Échéance
            <input type="date" value={draft.dueDate} onChange={(event) => editor.change({ dueDate: event.target.value })} />
          </label>
        </div>
        <div className="cv-form-row">
          <label>
            Sous-catégorie
            <select value={draft.subcategoryId} onChange={(event) => editor.change({ subcategoryId: event.target.value })}>
              <option value="">Sans sous-catégorie</option>
              {lotSubcategories.map((subcategory) => (
                <option key={subcategory.id} value={subcategory.id}>
                  {subcategory.name}
                </option>
              ))}
            </select>
          </label>
          <div className="cv-panel-section">
            <label>
              Nouvelle sous-catégorie
              <input
                type="text"
                value={editor.newSubcategoryName}
                placeholder="Nom de la sous-catégorie"
                onChange={(event) => editor.setNewSubcategoryName(event.target.value)}
                onKeyDown={(event) => {
                  // Enter here adds the subcategory rather than saving the observation.
                  if (event.key !== "Enter") return;
                  event.preventDefault();
                  void editor.createSubcategory();
                }}
              />
            </label>
            <button
              type="button"
              className="cv-btn cv-btn--secondary cv-btn--sm"
              disabled={editor.creatingSubcategory || editor.newSubcategoryName.trim() === ""}
              onClick={() => void editor.createSubcategory()}
            >
              {editor.creatingSubcategory ? "…" : "Ajouter"}
            </button>
          </div>
        </div>
        <label className="cv-checkbox">
          <input type="checkbox" checked={draft.isIncludedInReport} onChange={(event) => editor.change({ isIncludedInReport: event.target.checked })} />
          Inclure dans le rapport
        </label>
        <h3 className="cv-subsection-title">Photos de l'observation</h3>
        {editing ? (
          <ManagedPhotoGallery
            photos={editor.photos}
            dropHint="Glissez-déposez des photos sur cette observation"
            emptyLabel="Aucune photo jointe."
            onPhotosChanged={editor.reloadPhotos}
            onImportPaths={editor.importPhotos}
            onPickPaths={() => pickImageFiles(true)}
            pickLabel="Joindre des photos"
            annotationProjectId={editor.projectId}
            storageQuota={storageQuota}
          />
        ) : null}
        {!editing || editor.pendingPaths.length > 0 ? (
          <PendingObservationPhotos
            paths={editor.pendingPaths}
            onPathsChange={editor.setPendingPaths}
            onPickPaths={editor.pickPendingPaths}
            pickLabel="Joindre des photos"
            storageQuota={storageQuota}
          />
        ) : null}
        <FormError message={errorText} />
        <div className="cv-form-actions">
          <button type="submit" className="cv-btn cv-btn--primary" disabled={editor.saving}>
            {editor.saving ? "Enregistrement…" : editing ? "Mettre à jour" : "Ajouter l'observation"}
          </button>
          {showCancel ? (
            <button type="button" className="cv-btn cv-btn--secondary" onClick={() => editor.reset()}>
              Annuler
            </button>
          ) : null}
        </div>
      </form>
      <AiReviewDialog
        open={ai.review !== null}
        title={ai.review?.title ?? ""}
        originalText={ai.review?.proposal.originalText ?? ""}
        proposedText={ai.review?.proposal.proposedText ?? ""}
        onApply={() => ai.applyAiProposal((target, text) => editor.change(target === "rawText" ? { rawText: text } : { formattedText: text }))}
        onCancel={ai.cancelReview}
      />
    </section>
  );
}
