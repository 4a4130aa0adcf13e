import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useParams } from "react-router";

import { lotsRepository } from "../../data/repositories/lotsRepository";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { SearchField } from "../../shell/components/SearchField";
import { FailureFeedback } from "./FailureFeedback";
import { failureText, runShowingFailure } from "./failureText";
import { LotPanel, type LotPanelFields } from "./LotPanel";
import { EMPTY_NEW_LOT, NewLotDialog, type NewLotDraft } from "./NewLotDialog";
import { createGlobalCatalogLot, createProjectOnlyLot, deleteLotRow, findRowAgain, saveLotAssignment, updateLotDefinition } from "./projectLotsActions";
import {
  filterLotRows,
  isEditableLotRow,
  loadProjectLotsView,
  lotRowLabel,
  rowCode,
  type AssignmentFilter,
  type ProjectLotRow,
  type ProjectLotsView,
} from "./projectLotsView";

const EMPTY_PANEL: LotPanelFields = { companyId: "", name: "", code: "", category: "chantier" };

/** The lots of one project: which company holds each catalogue lot and each lot of the project's own. */
export function ProjectLotsPage() {
  const projectId = useParams().projectId ?? "";
  const [view, setView] = useState<ProjectLotsView | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<AssignmentFilter>("all");
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [panel, setPanel] = useState(EMPTY_PANEL);
  const [saving, setSaving] = useState(false);
  const [panelError, setPanelError] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [draft, setDraft] = useState<NewLotDraft>(EMPTY_NEW_LOT);
  const [creating, setCreating] = useState(false);
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [deleteKey, setDeleteKey] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  // Each read is numbered: only the latest one is shown, so a slow read of the
  // project left before can never replace the lots of the project shown now.
  const latestRead = useRef(0);

  // Only a new project shows the loading state: a reload after a change keeps the page and swaps the rows in.
  const reload = async () => {
    const read = ++latestRead.current;
    setLoadError(null);
    try {
      const loaded = projectId ? await loadProjectLotsView(projectId) : null;
      if (read === latestRead.current) setView(loaded);
    } catch (failure) {
      if (read !== latestRead.current) return;
      setView(null);
      setLoadError(failureText(failure, "Chargement des lots impossible"));
    } finally {
      if (read === latestRead.current) setLoading(false);
    }
  };

  useEffect(() => {
    setLoading(true);
    setSelectedKey(null);
    void reload();
  }, [projectId]);

  if (loading) return <LoadingState label="Chargement des lots…" />;
  if (!view) {
    return (
      <div className="cv-page">
        <PageHeader title="Chantier introuvable" backTo="/projects" backLabel="Chantiers" />
        <FailureFeedback message={loadError} onDismiss={() => setLoadError(null)} />
      </div>
    );
  }

  const rowOf = (key: string | null) => view.rows.find((row) => row.key === key) ?? null;
  const selected = rowOf(selectedKey);

  const select = (row: ProjectLotRow) => {
    setSelectedKey(row.key);
    setPanel({ companyId: row.companyId ?? "", name: row.catalogLot.name, code: rowCode(row), category: row.catalogLot.category });
    setPanelError(null);
  };

  const save = (row: ProjectLotRow) => {
    const code = panel.code.trim();
    const name = panel.name.trim();
    const editable = isEditableLotRow(row);
    if (code === "") return setPanelError("Numéro / code obligatoire");
    if (editable && name === "") return setPanelError("Nom du lot obligatoire");
    setPanelError(null);
    const companyId = panel.companyId || null;
    const write = async () => {
      if (editable) {
        await updateLotDefinition(row, name, code, panel.category);
        const fresh = await loadProjectLotsView(projectId);
        await saveLotAssignment(projectId, fresh ? findRowAgain(fresh, row, name, code) : row, companyId, code, name);
      } else {
        await saveLotAssignment(projectId, row, companyId, code);
      }
      // The panel closes once the rows show the change.
      await reload();
      setSelectedKey(null);
    };
    void runShowingFailure(setSaving, write, setPanelError, "Enregistrement impossible");
  };

  const createLot = () => {
    if (draft.name.trim() === "" || draft.code.trim() === "") return setDialogError("Nom et code obligatoires");
    setDialogError(null);
    const write = async () => {
      const lots = await lotsRepository.findByProjectId(projectId);
      if (draft.scope === "project") await createProjectOnlyLot(projectId, lots, draft);
      else await createGlobalCatalogLot(view.catalogLots, draft);
      await reload();
      setDialogOpen(false);
      setDraft(EMPTY_NEW_LOT);
    };
    void runShowingFailure(setCreating, write, setDialogError, "Création impossible");
  };

  const askDelete = (row: ProjectLotRow) => {
    select(row);
    setDeleteKey(row.key);
    setConfirming(true);
  };

  const cancelDelete = () => {
    setConfirming(false);
    setDeleteKey(null);
  };

  const confirmDelete = () => {
    const row = rowOf(deleteKey) ?? selected;
    const remove = async () => {
      if (row) await deleteLotRow(row);
      else throw new Error("Ce lot ne peut pas être supprimé.");
      await reload();
      setSelectedKey(null);
      cancelDelete();
    };
    void runShowingFailure(setSaving, remove, (text) => {
      setPanelError(text);
      cancelDelete();
    }, "Suppression impossible");
  };

  const companyCreated = (companyId: string) => {
    setPanel({ ...panel, companyId });
    void reload();
  };

  const rows = filterLotRows(view.rows, filter, search);

  return (
    <div className="cv-page cv-page--split">
      <PageHeader
        title={`Lots — ${view.projectName}`}
        description="Affectation des corps d'état aux entreprises pour ce chantier."
        backTo={`/projects/${projectId}`}
        backLabel="Fiche chantier"
        actions={
          <button
            type="button"
            className="cv-btn cv-btn--primary"
            onClick={() => {
              setDialogError(null);
              setDialogOpen(true);
            }}
          >
            Nouveau lot
          </button>
        }
      />
      <div className="cv-toolbar">
        <SearchField value={search} onChange={setSearch} placeholder="Lot ou entreprise…" />
        <select aria-label="Filtrer les affectations" value={filter} onChange={(event) => setFilter(event.target.value as AssignmentFilter)}>
          <option value="all">Tous</option>
          <option value="assigned">Affectés</option>
          <option value="unassigned">Non affectés</option>
        </select>
      </div>
      <div className="cv-split">
        <LotsTable rows={rows} selectedKey={selected?.key ?? null} onSelect={select} onDelete={askDelete} />
        {selected ? (
          <LotPanel
            projectId={projectId}
            view={view}
            row={selected}
            fields={panel}
            onFieldsChange={setPanel}
            saving={saving}
            error={panelError}
            onSave={() => save(selected)}
            onClose={() => setSelectedKey(null)}
            onDelete={() => askDelete(selected)}
            onCompanyCreated={companyCreated}
          />
        ) : null}
      </div>
      {dialogOpen ? (
        <NewLotDialog draft={draft} onDraftChange={setDraft} creating={creating} error={dialogError} onCreate={createLot} onClose={() => setDialogOpen(false)} />
      ) : null}
      <ConfirmDialog
        open={confirming}
        title="Supprimer ce lot ?"
        message="Le lot sera retiré du chantier ou désactivé dans le catalogue."
        confirmLabel="Supprimer"
        destructive
        busy={saving}
        onConfirm={confirmDelete}
        onCancel={cancelDelete}
      />
    </div>
  );
}

interface LotsTableProps {
  rows: ProjectLotRow[];
  selectedKey: string | null;
  onSelect(row: ProjectLotRow): void;
  onDelete(row: ProjectLotRow): void;
}

function LotsTable({ rows, selectedKey, onSelect, onDelete }: LotsTableProps) {
  const selectOnKey = (row: ProjectLotRow) => (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    onSelect(row);
  };
  return (
    <div className="cv-table-wrap">
      <table className="cv-table">
        <thead>
          <tr>
            <th>Lot</th>
            <th>Catégorie</th>
            <th>Entreprise</th>
            <th>Code</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr
              key={row.key}
              className={row.key === selectedKey ? "cv-table__row--active" : undefined}
              aria-current={row.key === selectedKey ? "true" : undefined}
              tabIndex={0}
              onClick={() => onSelect(row)}
              onKeyDown={selectOnKey(row)}
            >
              <td>{lotRowLabel(row)}</td>
              <td>{row.catalogLot.category === "moe" ? "MOE/MOA" : "Entreprise"}</td>
              <td>{row.companyName ?? "—"}</td>
              <td>{rowCode(row)}</td>
              <td className="cv-table__row-actions" onClick={(event) => event.stopPropagation()}>
                {isEditableLotRow(row) ? (
                  <>
                    <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => onSelect(row)}>
                      Éditer
                    </button>
                    <button type="button" className="cv-btn cv-btn--danger cv-btn--sm" onClick={() => onDelete(row)}>
                      Supprimer
                    </button>
                  </>
                ) : (
                  "—"
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
