// The "Export / sauvegarde" card of the settings page: create a backup in
// the account's "exports/" folder, create one and save a copy elsewhere,
// restore from a picked ZIP file or from the newest local archive. One
// operation at a time; an export and a restore show their progress.

import { useEffect, useState } from "react";
import { accountAbsolutePath } from "../../data/account/accountPaths";
import { getFileInfo } from "../../data/account/fileOps";
import { KEPT_FILES_FOLDER } from "../../data/account/restoreJournal";
import { open as openDialog } from "../../platform/dialog";
import { ConfirmDialog } from "../../shell/components/ConfirmDialog";
import { createLocalBackup, exportBackupToChosenFile, RESTORE_LIMIT_NOTE, type BackupProgress, type BackupResult } from "./backupExport";
import { importBackupArchive, importLatestLocalBackup } from "./backupRestore";

type Operation = "export" | "save" | "import" | "importLatest";

const START_PROGRESS: BackupProgress = { phase: "Préparation…", current: 0, total: 1, percent: 0 };
const limitNote = (result: BackupResult | null) => (result?.overRestoreLimit ? RESTORE_LIMIT_NOTE : "");

/** The absolute path of the folder of files kept from earlier restores, when the account has one. */
function useKeptFilesFolder(): string | null {
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      try {
        const path = accountAbsolutePath(`${KEPT_FILES_FOLDER}/`);
        const info = await getFileInfo(path);
        if (!cancelled && info.exists && info.isDirectory) setFolder(path);
      } catch {
        // No bound account: nothing to show.
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);
  return folder;
}

export function BackupSection() {
  const [running, setRunning] = useState<Operation | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<BackupProgress | null>(null);
  const [chosenPath, setChosenPath] = useState<string | null>(null);
  const [confirmImport, setConfirmImport] = useState(false);
  const [confirmLatest, setConfirmLatest] = useState(false);
  const keptFiles = useKeptFilesFolder();

  /** Runs one operation; its work yields the success line, or null for none. */
  const run = async (operation: Operation, work: () => Promise<string | null>) => {
    if (running) return;
    setRunning(operation);
    setSuccess(null);
    setError(null);
    if (operation === "import" || operation === "importLatest") setProgress(null);
    try {
      const message = await work();
      if (message) setSuccess(message);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Opération impossible.");
    } finally {
      setRunning(null);
      setProgress(null);
    }
  };

  const exportLocal = () =>
    run("export", async () => {
      setProgress(START_PROGRESS);
      const result = await createLocalBackup({ onProgress: setProgress });
      return `Sauvegarde créée : ${result.fileName} (dossier exports du compte).${limitNote(result)}`;
    });

  const exportToFile = () =>
    run("save", async () => {
      setProgress(START_PROGRESS);
      let archive: BackupResult | null = null;
      const saved = await exportBackupToChosenFile({ onProgress: setProgress, onArchive: (result) => (archive = result) });
      return saved ? `Archive exportée vers l'emplacement choisi.${limitNote(archive)}` : null;
    });

  const pickArchive = async () => {
    if (running) return;
    try {
      const picked: unknown = await openDialog({ multiple: false, directory: false, filters: [{ name: "Archive ZIP", extensions: ["zip"] }] });
      const path = Array.isArray(picked) ? (picked.length === 1 ? picked[0] : null) : picked;
      if (typeof path !== "string" || path === "") return;
      setChosenPath(path);
      setConfirmImport(true);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Opération impossible.");
    }
  };

  const importChosen = () => {
    const path = chosenPath;
    setConfirmImport(false);
    if (!path) return;
    void run("import", async () => {
      try {
        await importBackupArchive(path, { onProgress: setProgress });
        return "Sauvegarde importée. Rechargez l'application si nécessaire.";
      } finally {
        setChosenPath(null);
      }
    });
  };

  const importLatest = () => {
    setConfirmLatest(false);
    void run("importLatest", async () => {
      const result = await importLatestLocalBackup({ onProgress: setProgress });
      return `Dernière sauvegarde importée : ${result.fileName}`;
    });
  };

  const label = (operation: Operation, idle: string, busy: string) => (running === operation ? busy : idle);
  const showProgress = running !== null && progress !== null;
  const restoring = running === "import" || running === "importLatest";
  const percent = progress ? Math.min(100, Math.max(0, progress.percent)) : 0;

  return (
    <div className="cv-form">
      <p className="cv-hint">Archive ZIP (JSON métier, SQLite, photos, PDF/DOCX). Aucune clé API ni secret coffre-fort n'est inclus.</p>
      <div className="cv-form-actions cv-form-actions--wrap">
        <button type="button" className="cv-btn cv-btn--secondary" disabled={running !== null} onClick={() => void exportLocal()}>
          {label("export", "Créer une sauvegarde locale", "Export…")}
        </button>
        <button type="button" className="cv-btn cv-btn--secondary" disabled={running !== null} onClick={() => void exportToFile()}>
          {label("save", "Exporter vers un fichier…", "Export…")}
        </button>
        <button type="button" className="cv-btn cv-btn--secondary" disabled={running !== null} onClick={() => void pickArchive()}>
          {label("import", "Importer un fichier ZIP…", "Import…")}
        </button>
        <button type="button" className="cv-btn cv-btn--ghost" disabled={running !== null} onClick={() => setConfirmLatest(true)}>
          {label("importLatest", "Importer la dernière sauvegarde locale", "Import…")}
        </button>
      </div>
      {showProgress && progress ? (
        <div className="cv-backup-progress">
          <div className="cv-backup-progress__row">
            <span className="cv-backup-progress__phase">{progress.phase}</span>
            <span className="cv-backup-progress__percent">{percent} %</span>
          </div>
          <div className="cv-backup-progress__track" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} aria-label={restoring ? "Progression de la restauration" : "Progression de l'export"}>
            <div className="cv-backup-progress__bar" style={{ width: `${percent}%` }} />
          </div>
          {progress.total > 1 ? (
            <p className="cv-backup-progress__detail">
              Étape {Math.min(progress.current, progress.total)} / {progress.total}
            </p>
          ) : null}
        </div>
      ) : null}
      {keptFiles ? <p className="cv-hint">{`Fichiers remplacés par une restauration d'une version précédente, conservés dans le dossier « ${KEPT_FILES_FOLDER} » : ${keptFiles}`}</p> : null}
      {success ? <p className="cv-hint">{success}</p> : null}
      {error ? (
        <p className="cv-form__error" role="alert">
          {error}
        </p>
      ) : null}
      <ConfirmDialog
        open={confirmImport}
        title="Importer une sauvegarde ZIP"
        message="Cette action remplacera les données actuelles de l'application par celles du fichier ZIP sélectionné."
        confirmLabel="Importer"
        destructive
        onConfirm={importChosen}
        onCancel={() => {
          setConfirmImport(false);
          setChosenPath(null);
        }}
      />
      <ConfirmDialog
        open={confirmLatest}
        title="Importer la dernière sauvegarde locale"
        message="Cette action remplacera les données actuelles par celles de la dernière archive backup-corvalinde-*.zip du dossier exports."
        confirmLabel="Importer"
        destructive
        onConfirm={importLatest}
        onCancel={() => setConfirmLatest(false)}
      />
    </div>
  );
}
