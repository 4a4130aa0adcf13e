import { useMemo, useState } from "react";
import { Link } from "react-router";

import { FormError } from "../../meetings/FormError";
import { useAuth } from "../../shell/auth/AuthProvider";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { EmptyState } from "../../shell/components/EmptyState";
import { LoadingState } from "../../shell/components/LoadingState";
import { PageHeader } from "../../shell/components/PageHeader";
import { SearchField } from "../../shell/components/SearchField";
import {
  ALL_MEDIA_FILTERS,
  filterMediaRows,
  formatFileSize,
  MEDIA_KIND_LABELS,
  MEDIA_LIBRARY_STATE_LABELS,
  MEDIA_PRESENCE_OPTIONS,
  MEDIA_TYPE_OPTIONS,
  mediaProjectOptions,
  localCopyReleaseText,
  orphanCleanupText,
  type MediaLibraryFilters,
  type MediaLibraryItem,
  type MediaVolumes,
} from "../../sync/mediaLibrary";
import { cleanOrphans, deleteMediaItems, openAccountFolder, openMediaItem, releaseLocalCopies, revealMediaItem } from "../../sync/mediaLibraryActions";
import { useSync } from "../../sync/SyncProvider";
import { MediaThumbnail } from "./MediaThumbnail";
import { useMediaLibrary, type CloudStorageFigures } from "./useMediaLibrary";
import { useWindowedRows } from "./useWindowedRows";

type RunningAction = "sync" | "folder" | "evict" | "delete" | "orphans" | "open" | "reveal";
type Confirmation = "evict" | "delete" | "orphans";

const CONFIRMATIONS: Record<Confirmation, { title: string; message: (count: number) => string; confirmLabel: string; destructive: boolean }> = {
  evict: {
    title: "Libérer l'espace local",
    message: (n) => `Supprimer ${n} fichier(s) du disque local sans supprimer l'entité. Ils resteront disponibles dans le cloud et pourront être re-téléchargés.`,
    confirmLabel: "Libérer",
    destructive: false,
  },
  delete: {
    title: "Supprimer définitivement",
    message: (n) => `Supprimer ${n} média(s) localement et planifier la purge cloud à la synchronisation. Action irréversible.`,
    confirmLabel: "Supprimer",
    destructive: true,
  },
  orphans: {
    title: "Nettoyer les orphelins",
    message: () =>
      "Supprime (1) les fichiers disque non référencés, (2) les entrées médias absentes irrécupérables, (3) les états sync « bloqués » qui gonflent le compteur d'incomplets. Une nouvelle sync ne les recomptera plus s'ils n'ont plus d'entité locale.",
    confirmLabel: "Nettoyer",
    destructive: false,
  },
};

const errorText = (failure: unknown) => (failure instanceof Error && failure.message ? failure.message : typeof failure === "string" && failure ? failure : "Action impossible.");

/** The media library: every file of the account with its state, the storage figures and the file upkeep actions. */
export function MediasPage() {
  const { user } = useAuth();
  const userId = user?.id ?? null;
  const { syncing, fileTransfer, syncNow } = useSync();
  const data = useMediaLibrary(userId, user?.organization_id ?? null);
  const [filters, setFilters] = useState<MediaLibraryFilters>(ALL_MEDIA_FILTERS);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [running, setRunning] = useState<RunningAction | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Confirmation | null>(null);

  const library = data.library;
  const rows = useMemo(() => library?.rows ?? [], [library]);
  // Filters, search and selection work on every row; only the drawing is windowed.
  const visible = useMemo(() => filterMediaRows(rows, filters), [rows, filters]);
  const projectOptions = useMemo(() => mediaProjectOptions(rows), [rows]);
  const chosen = visible.filter((row) => selected.has(row.key));
  const transferring = syncing || fileTransfer.active;
  const busy = running !== null;
  // The rows are shown before the host has told which files are on disk.
  const presenceKnown = library?.presenceKnown ?? false;
  // The first rows are shown before the others are read: until then the
  // filters and "Tout sélectionner" wait, as they cover every row.
  const allRowsRead = library !== null && rows.length === library.rowCount;

  const reloadClearingSelection = async () => {
    setSelected(new Set());
    await data.reload();
  };

  /** Runs one action at a time; its result line on success (then the rows again), the error line otherwise. */
  const run = async (action: RunningAction, work: () => Promise<string | null>, reloadAfter = true) => {
    if (running !== null) return;
    setRunning(action);
    setInfo(null);
    setError(null);
    try {
      const result = await work();
      // The rows first, so that the result line shows beside what it tells.
      if (reloadAfter) await reloadClearingSelection();
      if (result !== null) setInfo(result);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(null);
      setConfirming(null);
    }
  };

  const synchronise = () =>
    run("sync", async () => {
      const result = await syncNow();
      if (result && !result.ok) throw new Error(result.error || "Synchronisation impossible.");
      return "Synchronisation terminée.";
    });

  const confirm = () => {
    if (confirming === "evict") void run("evict", async () => localCopyReleaseText(await releaseLocalCopies(chosen)));
    else if (confirming === "delete") void run("delete", async () => `${await deleteMediaItems(chosen)} média(s) supprimé(s). La purge cloud suivra à la prochaine sync.`);
    else if (confirming === "orphans") void run("orphans", async () => orphanCleanupText(await cleanOrphans()));
  };

  const setFilter = <K extends keyof MediaLibraryFilters>(key: K, value: MediaLibraryFilters[K]) => setFilters((shown) => ({ ...shown, [key]: value }));

  const allVisibleSelected = visible.length > 0 && visible.every((row) => selected.has(row.key));
  const toggleAll = () => setSelected(allVisibleSelected ? new Set() : new Set(visible.map((row) => row.key)));
  const toggleRow = (key: string) =>
    setSelected((shown) => {
      const next = new Set(shown);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  if (data.loading && !library) return <LoadingState label="Chargement des médias…" />;

  const dialog = confirming ? CONFIRMATIONS[confirming] : null;
  return (
    <div className="cv-page">
      <PageHeader
        title="Médias"
        description="Photos, PDF, Word et couvertures — stockage local et cloud."
        meta={library ? `${library.rowCount} élément(s)${presenceKnown ? ` · ${formatFileSize(library.volumes.totalBytes)} en local` : ""}` : undefined}
        actions={
          <>
            <button type="button" className="cv-btn cv-btn--secondary" disabled={busy} onClick={() => void reloadClearingSelection()}>
              Actualiser
            </button>
            <button type="button" className="cv-btn cv-btn--primary" disabled={busy || syncing} onClick={() => void synchronise()}>
              {running === "sync" || transferring ? "Synchronisation…" : "Synchroniser les fichiers"}
            </button>
          </>
        }
      />
      <div className="cv-media-summary">
        <LocalStorageCard volumes={presenceKnown && library ? library.volumes : null} folder={library?.accountFolder ?? null} disabled={busy || userId === null} onOpenFolder={() => void run("folder", async () => (await openAccountFolder(userId), null), false)} />
        <CloudStorageCard storage={data.storage} />
        <MediaSyncCard counters={data.counters} />
      </div>
      <div className="cv-toolbar cv-toolbar--wrap">
        <FilterSelect label="Type" value={filters.type} options={MEDIA_TYPE_OPTIONS} disabled={!allRowsRead} onChange={(type) => setFilter("type", type)} />
        <FilterSelect
          label="Chantier"
          value={filters.project}
          options={[{ value: "all", label: "Tous les chantiers" }, ...projectOptions.map((project) => ({ value: project.id, label: project.name }))]}
          disabled={!allRowsRead}
          onChange={(project) => setFilter("project", project)}
        />
        <FilterSelect label="Présence" value={filters.presence} options={MEDIA_PRESENCE_OPTIONS} disabled={!presenceKnown} onChange={(presence) => setFilter("presence", presence)} />
        <SearchField value={filters.search} disabled={!allRowsRead} onChange={(search) => setFilter("search", search)} />
      </div>
      <div className="cv-toolbar cv-toolbar--wrap">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={busy || !presenceKnown || chosen.length === 0} onClick={() => setConfirming("evict")}>
          Libérer la sélection (local)
        </button>
        <button type="button" className="cv-btn cv-btn--danger" disabled={busy || chosen.length === 0} onClick={() => setConfirming("delete")}>
          Supprimer définitivement
        </button>
        <button type="button" className="cv-btn cv-btn--ghost" disabled={busy} onClick={() => setConfirming("orphans")}>
          Nettoyer les orphelins
        </button>
      </div>
      {info ? <p className="cv-hint">{info}</p> : null}
      <FormError message={error ?? data.loadError} />
      {visible.length === 0 ? (
        <EmptyState title="Aucun média" description="Générez un PDF, importez une photo ou synchronisez pour peupler cette liste." />
      ) : (
        <MediaTable
          rows={visible}
          rowCount={allRowsRead ? visible.length : library!.rowCount}
          selected={selected}
          allSelected={allVisibleSelected}
          canSelectAll={allRowsRead}
          busy={busy}
          presenceKnown={presenceKnown}
          onToggleAll={toggleAll}
          onToggle={toggleRow}
          onOpen={(row) => void run("open", async () => (await openMediaItem(row), null), false)}
          onReveal={(row) => void run("reveal", async () => (await revealMediaItem(row), null), false)}
        />
      )}
      <ConfirmDialog
        open={dialog !== null}
        title={dialog?.title ?? ""}
        message={dialog?.message(chosen.length)}
        confirmLabel={dialog?.confirmLabel}
        destructive={dialog?.destructive}
        busy={busy}
        onConfirm={confirm}
        onCancel={() => !busy && setConfirming(null)}
      />
    </div>
  );
}

/** A select of the toolbar, its label read by assistive technology only. */
function FilterSelect<Value extends string>({
  label,
  value,
  options,
  disabled = false,
  onChange,
}: {
  label: string;
  value: Value;
  options: ReadonlyArray<{ value: Value; label: string }>;
  disabled?: boolean;
  onChange(value: Value): void;
}) {
  const id = `cv-media-filter-${label}`;
  return (
    <>
      <label className="cv-sr-only" htmlFor={id}>
        {label}
      </label>
      <select id={id} className="cv-select" value={value} disabled={disabled} onChange={(event) => onChange(event.target.value as Value)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </>
  );
}

const COLUMN_COUNT = 8;

interface MediaTableProps {
  rows: readonly MediaLibraryItem[];
  /** The rows of the table: more than `rows` while only the first ones are read (the rest is space). */
  rowCount: number;
  selected: ReadonlySet<string>;
  allSelected: boolean;
  canSelectAll: boolean;
  busy: boolean;
  presenceKnown: boolean;
  onToggleAll(): void;
  onToggle(key: string): void;
  onOpen(row: MediaLibraryItem): void;
  onReveal(row: MediaLibraryItem): void;
}

/**
 * The table of the rows kept by the filters, drawing only those near the
 * view: the others are spacers, and the table tells assistive technology
 * how many rows it has and where each drawn one stands.
 */
function MediaTable({ rows, rowCount, selected, allSelected, canSelectAll, busy, presenceKnown, onToggleAll, onToggle, onOpen, onReveal }: MediaTableProps) {
  const { start, end, spaceBefore, spaceAfter, bodyRef } = useWindowedRows(rowCount);
  return (
    <div className="cv-table-wrap">
      <table className="cv-table cv-media-table" aria-rowcount={rowCount + 1}>
        <thead>
          <tr aria-rowindex={1}>
            <th className="cv-media-col-check">
              <input type="checkbox" aria-label="Tout sélectionner" checked={allSelected} disabled={!canSelectAll} onChange={onToggleAll} />
            </th>
            <th className="cv-media-col-thumb">Aperçu</th>
            <th>Type</th>
            <th>Élément</th>
            <th>Chantier</th>
            <th>Taille</th>
            <th>Statut</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody ref={bodyRef}>
          {spaceBefore > 0 ? <Spacer height={spaceBefore} /> : null}
          {rows.slice(start, end).map((row, offset) => (
            <MediaRow
              key={row.key}
              row={row}
              position={start + offset + 2}
              selected={selected.has(row.key)}
              busy={busy}
              presenceKnown={presenceKnown}
              onToggle={() => onToggle(row.key)}
              onOpen={() => onOpen(row)}
              onReveal={() => onReveal(row)}
            />
          ))}
          {spaceAfter > 0 ? <Spacer height={spaceAfter} /> : null}
        </tbody>
      </table>
    </div>
  );
}

/** The place of rows not drawn, hidden from assistive technology. */
function Spacer({ height }: { height: number }) {
  return (
    <tr aria-hidden="true" className="cv-media-table__spacer">
      <td colSpan={COLUMN_COUNT} style={{ height, padding: 0, border: 0 }} />
    </tr>
  );
}

interface MediaRowProps {
  row: MediaLibraryItem;
  /** The row's place in the whole table, header row 1. */
  position: number;
  selected: boolean;
  busy: boolean;
  /** False: the size and state cells wait for the host's answer. */
  presenceKnown: boolean;
  onToggle(): void;
  onOpen(): void;
  onReveal(): void;
}

function MediaRow({ row, position, selected, busy, presenceKnown, onToggle, onOpen, onReveal }: MediaRowProps) {
  return (
    <tr aria-rowindex={position}>
      <td className="cv-media-col-check">
        <input type="checkbox" aria-label={`Sélectionner ${row.label}`} checked={selected} onChange={onToggle} />
      </td>
      <td className="cv-media-col-thumb">
        <MediaThumbnail row={row} />
      </td>
      <td>{MEDIA_KIND_LABELS[row.kind]}</td>
      <td>
        <strong>{row.label}</strong>
      </td>
      <td>{row.projectId ? <Link to={`/projects/${row.projectId}`}>{row.projectName}</Link> : row.projectName}</td>
      <td>{!presenceKnown ? "…" : row.localPresent ? formatFileSize(row.sizeBytes) : "—"}</td>
      <td>{presenceKnown ? `${row.localPresent ? "Local" : "Absent"} · ${MEDIA_LIBRARY_STATE_LABELS[row.cloudStatus]}` : "…"}</td>
      <td>
        <div className="cv-inline-actions">
          <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" disabled={busy || !row.localPresent} onClick={onOpen}>
            Ouvrir
          </button>
          <button type="button" className="cv-btn cv-btn--ghost cv-btn--sm" disabled={busy || !row.localUri} onClick={onReveal}>
            Dossier
          </button>
        </div>
      </td>
    </tr>
  );
}

const countAndSize = (volumes: MediaVolumes | null, kind: keyof MediaVolumes["counts"]) =>
  volumes && volumes.counts[kind] > 0 ? `${volumes.counts[kind]} · ${formatFileSize(volumes.byKind[kind])}` : "—";

function SummaryLine({ label, value }: { label: string; value: string | number }) {
  return (
    <div className="cv-media-summary__line">
      <span>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

function LocalStorageCard({ volumes, folder, disabled, onOpenFolder }: { volumes: MediaVolumes | null; folder: string | null; disabled: boolean; onOpenFolder(): void }) {
  return (
    <section className="cv-card" aria-label="Stockage local">
      <h2>Stockage local</h2>
      <SummaryLine label="Total" value={volumes ? formatFileSize(volumes.totalBytes) : "—"} />
      <SummaryLine label="Photos" value={countAndSize(volumes, "photo")} />
      <SummaryLine label="PDF" value={countAndSize(volumes, "report-pdf")} />
      <SummaryLine label="Word" value={countAndSize(volumes, "report-docx")} />
      <SummaryLine label="Couvertures" value={countAndSize(volumes, "cover")} />
      {folder ? (
        <p className="cv-hint cv-hint--mono" title={folder}>
          {folder}
        </p>
      ) : null}
      <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={disabled} onClick={onOpenFolder}>
        Ouvrir le dossier local
      </button>
    </section>
  );
}

function CloudStorageCard({ storage }: { storage: CloudStorageFigures }) {
  const { usedMb, quotaMb } = storage;
  const known = usedMb !== null && quotaMb !== null;
  return (
    <section className="cv-card" aria-label="Stockage cloud">
      <h2>Stockage cloud</h2>
      <SummaryLine label="Utilisé" value={known ? `${usedMb.toFixed(1)} / ${quotaMb.toFixed(1)} Mo` : "—"} />
      {quotaMb !== null && quotaMb > 0 ? (
        <div className="cv-media-quota" aria-hidden="true">
          <div className="cv-media-quota__bar" style={{ width: `${Math.min(100, Math.round(((usedMb ?? 0) / quotaMb) * 100))}%` }} />
        </div>
      ) : null}
    </section>
  );
}

function MediaSyncCard({ counters }: { counters: { pending: number; deferred: number; blocked: number } | null }) {
  return (
    <section className="cv-card" aria-label="Sync médias">
      <h2>Sync médias</h2>
      <SummaryLine label="En attente" value={counters ? counters.pending : "—"} />
      <SummaryLine label="Différés" value={counters ? counters.deferred : "—"} />
      <SummaryLine label="Bloqués" value={counters ? counters.blocked : "—"} />
      <SummaryLine label="À traiter" value={counters ? counters.pending + counters.deferred + counters.blocked : 0} />
      <p className="cv-hint">
        {"Lien rapide : "}
        <Link to="/">Accueil</Link>
        {" (panneau Synchronisation)."}
      </p>
    </section>
  );
}
