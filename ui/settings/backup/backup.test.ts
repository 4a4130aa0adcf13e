// Export then restore on a real account (harness SQL and file services).

import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { accountDbRelativePath } from "../../data/account/accountPaths";
import { getAppConfigDir, getFileOps, setFileOps, type FileOps } from "../../data/account/fileOps";
import { harnessWrittenBytes } from "../../data/testing/harnessDataHost";
import { TEST_USER, useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { createLocalBackup, RESTORE_LIMIT_NOTE, type BackupProgress } from "./backupExport";
import { dumpTablesForBackup } from "./archiveFormat";
import { importBackupArchive, importLatestLocalBackup, pickLatestBackupName } from "./backupRestore";
import { addAppendOnlyRows, seedAccount, snapshotFiles, snapshotRows } from "./testing/seedAccount";
import { finishUnfinishedRestore, KEPT_FILES_FOLDER, RESTORE_TOKEN_KEY } from "../../data/account/restoreJournal";
import { WRITTEN_PIECE } from "./archiveFiles";
import { craftZip, exportJson, type CraftedEntry } from "./testing/craftZip";
import { ZipArchive } from "./zipReader";
import { ZipWriter } from "./zipWriter";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

const PATH_COLUMNS = ["local_uri", "local_pdf_uri", "local_docx_uri", "cover_photo_uri", "pdf_header_logo_uri", "file_name", "docx_file_name"];
const SYNC_COLUMNS = ["server_id", "cloud_version"];

/** The rows without the columns a restore rewrites on purpose. */
function comparable(rows: Record<string, Record<string, unknown>[]>) {
  const out: Record<string, unknown[]> = {};
  for (const [table, list] of Object.entries(rows)) {
    if (table === "sync_queue" || table === "sync_state") continue;
    // A restore dates every synchronised row at the restore (updated_at; created_at for the company-lot links).
    const dropped = (key: string) =>
      PATH_COLUMNS.includes(key) || SYNC_COLUMNS.includes(key) || key === "updated_at" || (table === "company_lots" && key === "created_at") || (table === "lots" && ["number", "display_order"].includes(key));
    out[table] = list.map((row) => Object.fromEntries(Object.entries(row).filter(([key]) => !dropped(key))));
  }
  return out;
}

/** Writes a copy of an archive with `change` applied to its export.json. */
async function rewriteArchive(from: string, to: string, change: (exported: Record<string, any>) => void): Promise<void> {
  const archive = ZipArchive.open(new Uint8Array(readFileSync(from)));
  const chunks: Uint8Array[] = [];
  const writer = ZipWriter.open({ write: async (d) => void chunks.push(d.slice()), close: async () => undefined });
  for (const entry of archive.entries) {
    let data = archive.readBytes(entry);
    if (entry.name === "export.json") {
      const exported = JSON.parse(new TextDecoder().decode(data));
      change(exported);
      data = new TextEncoder().encode(JSON.stringify(exported));
    }
    await writer.addFile(entry.name, data);
  }
  await writer.finalize();
  writeFileSync(to, Buffer.concat(chunks));
}

const leftovers = () => [
  ...readdirSync(env.root).filter((name) => name.startsWith("import-staging-")),
  ...(existsSync(`${env.root}/imports`) ? readdirSync(`${env.root}/imports`) : []),
];

async function expectGuardsInPlace() {
  for (const table of ["opr_observation_events", "opr_document_versions", "opr_deliveries", "opr_signatures"]) {
    await expect(env.db.runAsync(`DELETE FROM ${table}`)).rejects.toThrow(`${table} est append-only`);
  }
}

describe("export", () => {
  it("writes every table, file and the manifest with progress that never passes its total", async () => {
    await seedAccount(env);
    const progress: BackupProgress[] = [];
    const result = await createLocalBackup({ onProgress: (p) => progress.push(p) });
    expect(result.fileName).toMatch(/^backup-corvalinde-\d{4}-\d\d-\d\d-\d\d-\d\d\.zip$/);
    expect(result.path).toBe(`${env.root}/exports/${result.fileName}`);
    expect(execFileSync("unzip", ["-t", result.path]).toString()).toContain("No errors detected");

    const archive = ZipArchive.open(new Uint8Array(readFileSync(result.path)));
    expect(archive.entries.map((e) => e.name)).toEqual([
      "export.json",
      "README.txt",
      "database.sqlite",
      "photos/ph1.JPG",
      "reports/pdf/r1.pdf",
      "reports/docx/r1.docx",
      "opr/media/md1",
      "opr/documents/v1.pdf",
      "assets/project-covers/p1.png",
      "assets/settings/pdf-header-logo.webp",
      "manifest.json",
    ]);
    const exported = JSON.parse(archive.readText(archive.find("export.json")!));
    expect(Object.keys(exported).slice(0, 3)).toEqual(["backup_schema_version", "exportedAt", "projects"]);
    expect(exported.app_settings_sanitized[0].id).toBe("s1");
    expect(exported.schema_migrations.length).toBeGreaterThan(0);
    expect(exported.sync_queue).toBeUndefined();
    expect(archive.readText(archive.find("photos/ph1.JPG")!)).toBe("photo-bytes");
    const manifest = JSON.parse(archive.readText(archive.find("manifest.json")!));
    expect(manifest).toMatchObject({ appName: "Corvalinde", backupSchemaVersion: 3, includesDatabase: true, includesPhotos: true, includesReports: true, includesOpr: true });
    expect(manifest.warning).toContain("image assets");
    const readme = archive.readText(archive.find("README.txt")!);
    expect(readme.split("\n")).toHaveLength(17);
    expect(readme.startsWith("Corvalinde — export de sauvegarde\n================================\n")).toBe(true);

    expect(progress.at(-1)).toMatchObject({ phase: "Terminé", percent: 100 });
    expect(progress.every((p) => p.current <= p.total)).toBe(true);
    expect(progress.some((p) => p.phase === "Photos… (1/1)")).toBe(true);
  });

  it("copies many stored files through the host, each read once, into an archive written as the writer writes it entry by entry", async () => {
    await seedAccount(env);
    // More files than one host call takes, of several sizes, with one missing, one empty and one a folder.
    for (let n = 2; n < 45; n++) {
      const path = n === 7 ? `${env.root}/photos/absente.jpg` : n === 9 ? `${env.root}/photos` : env.writeAccountFile(`photos/s${n}.jpg`, "");
      if (n !== 7 && n !== 9) writeFileSync(path, Buffer.alloc(n === 11 ? 0 : n * 5000 + 3, n));
      await env.db.runAsync("INSERT INTO photos (id, project_id, local_uri, file_name, created_at, updated_at) SELECT ?, 'p1', ?, 'l.jpg', created_at, updated_at FROM projects", [`ph${n}`, path]);
    }
    const result = await createLocalBackup();
    const bytes = new Uint8Array(readFileSync(result.path));
    expect(execFileSync("unzip", ["-t", result.path]).toString()).toContain("No errors detected");
    const script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nprint(len(z.infolist()))";
    expect(execFileSync("python3", ["-c", script, result.path]).toString().trim()).toBe("52");
    const archive = ZipArchive.open(bytes);
    expect(archive.entries.map((e) => e.name).filter((name) => name.startsWith("photos/"))).toHaveLength(42);
    expect(archive.find("photos/ph7.jpg")).toBeUndefined();
    expect(archive.readBytes(archive.find("photos/ph44.jpg")!)).toEqual(new Uint8Array(44 * 5000 + 3).fill(44));

    // The same entries written one by one from their bytes give the same archive, byte for byte.
    const chunks: Uint8Array[] = [];
    const writer = ZipWriter.open({ write: async (d) => void chunks.push(d.slice()), close: async () => undefined });
    for (const entry of archive.entries) await writer.addFile(entry.name, archive.readBytes(entry));
    await writer.finalize();
    expect(Buffer.concat(chunks).equals(Buffer.from(bytes))).toBe(true);
  });

  it("copies the database through SQLite, rows of the write-ahead log included, and refuses a copy over the per-file limit with no archive left", async () => {
    await seedAccount(env);
    const first = await createLocalBackup();
    const archive = ZipArchive.open(new Uint8Array(readFileSync(first.path)));
    const copy = `${env.root}/exports/copy.sqlite`;
    writeFileSync(copy, archive.readBytes(archive.find("database.sqlite")!));
    const projects = await env.db.getAllAsync("SELECT id FROM projects");
    expect(execFileSync("sqlite3", [copy, "SELECT COUNT(*) FROM projects;"], { encoding: "utf8" }).trim()).toBe(String(projects.length));
    rmSync(copy);
    rmSync(first.path);

    await env.db.execAsync("CREATE TABLE filler (b BLOB);");
    await env.db.runAsync("INSERT INTO filler VALUES (zeroblob(?))", [80 * 1024 * 1024 + 1]);
    await expect(createLocalBackup()).rejects.toThrow("Base SQLite trop volumineuse pour la sauvegarde ZIP.");
    expect(readdirSync(`${env.root}/exports`)).toEqual([]);
  });

  it("keeps the database's locks: after an export an outside connection leaves the write-ahead log, and sees the program's next write", async () => {
    await seedAccount(env);
    await createLocalBackup();
    const database = `${await getAppConfigDir()}/${accountDbRelativePath(TEST_USER)}`;
    const outside = (query: string) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, query], { encoding: "utf8" }).trim();
    outside("SELECT COUNT(*) FROM projects;");
    await env.db.runAsync("UPDATE projects SET name = 'Après export' WHERE id = (SELECT id FROM projects LIMIT 1)");
    expect(existsSync(`${database}-wal`)).toBe(true);
    expect(outside("SELECT COUNT(*) FROM projects WHERE name = 'Après export';")).toBe("1");
  });

  it("dumps a table that cannot be read as an empty array and every other table in full", async () => {
    await seedAccount(env);
    await env.db.execAsync("DROP TABLE company_lots");
    const dump = await dumpTablesForBackup(env.db);
    expect(dump.company_lots).toEqual([]);
    expect(dump.projects).toEqual(await env.db.getAllAsync("SELECT * FROM projects"));
    expect(dump.app_settings_sanitized).toEqual(await env.db.getAllAsync("SELECT * FROM app_settings"));
    expect(Object.keys(dump).at(-1)).toBe("schema_migrations");
  });

  it("leaves no archive when a stored file is over the per-file limit", async () => {
    await seedAccount(env);
    const big = env.writeAccountFile("photos/big.jpg", "");
    truncateSync(big, 80 * 1024 * 1024 + 1);
    await env.db.runAsync("UPDATE photos SET local_uri = ? WHERE id = 'ph1'", [big]);
    await expect(createLocalBackup()).rejects.toThrow("Fichier trop volumineux pour la sauvegarde (80 Mo, limite 80 Mo) : big.jpg");
    expect(readdirSync(`${env.root}/exports`)).toEqual([]);
  });

  it("a failed export leaves the archive made earlier in the same minute as it was", async () => {
    await seedAccount(env);
    const first = await createLocalBackup();
    const bytes = readFileSync(first.path);
    const big = env.writeAccountFile("photos/big.jpg", "");
    truncateSync(big, 80 * 1024 * 1024 + 1);
    await env.db.runAsync("UPDATE photos SET local_uri = ? WHERE id = 'ph1'", [big]);
    await expect(createLocalBackup()).rejects.toThrow("Fichier trop volumineux");
    expect(readdirSync(`${env.root}/exports`)).toEqual([first.fileName]);
    expect(readFileSync(first.path).equals(bytes)).toBe(true);
  });

  it("takes no file from outside the account's folder: another account's photo and database are left out, their rows kept", async () => {
    await seedAccount(env);
    const other = `${env.root}/../u999`;
    mkdirSync(other, { recursive: true });
    writeFileSync(`${other}/photo.jpg`, "autre compte");
    writeFileSync(`${other}/corvalinde-desktop-u999.db`, "base d'un autre compte");
    await env.db.runAsync("UPDATE photos SET local_uri = ? WHERE id = 'ph1'", [`${other}/photo.jpg`]);
    await env.db.runAsync("UPDATE reports SET local_pdf_uri = ? WHERE id = (SELECT id FROM reports LIMIT 1)", [`${env.root}/photos/../../u999/corvalinde-desktop-u999.db`]);
    await env.db.runAsync("UPDATE reports SET local_docx_uri = ? WHERE id = (SELECT id FROM reports LIMIT 1)", [`${await getAppConfigDir()}/${accountDbRelativePath(TEST_USER)}`]);
    const { path } = await createLocalBackup();
    const archive = ZipArchive.open(new Uint8Array(readFileSync(path)));
    const names = archive.entries.map((entry) => entry.name);
    expect(names.filter((name) => name.startsWith("photos/") || name.startsWith("reports/"))).toEqual([]);
    const exported = JSON.parse(archive.readText(archive.find("export.json")!));
    expect(exported.photos.find((row: { id: string }) => row.id === "ph1").local_uri).toBe(`${other}/photo.jpg`);
    rmSync(other, { recursive: true, force: true });
  });

  it("says when the archive is larger than what a restore on this device accepts", async () => {
    await seedAccount(env);
    for (const n of [2, 3, 4]) {
      const path = env.writeAccountFile(`photos/large-${n}.jpg`, "");
      truncateSync(path, 70 * 1024 * 1024); // sparse: quick to make, real bytes in the archive
      await env.db.runAsync("INSERT INTO photos (id, project_id, local_uri, file_name, created_at, updated_at) SELECT ?, 'p1', ?, 'l.jpg', created_at, updated_at FROM projects", [`ph${n}`, path]);
    }
    const result = await createLocalBackup();
    expect(result.overRestoreLimit).toBe(true);
    expect(RESTORE_LIMIT_NOTE).toBe(" Attention : l'archive dépasse 200 Mo ; l'import sur cet appareil la refusera.");
  });
});

describe("restore", () => {
  it("brings back every row and file into an account holding later append-only rows, guards in place", async () => {
    await seedAccount(env);
    const before = await snapshotRows(env.db);
    const { path } = await createLocalBackup();
    await addAppendOnlyRows(env.db);
    writeFileSync(`${env.root}/photos/ph1.JPG`, "old-bytes at the final place");
    await importBackupArchive(path);

    const after = await snapshotRows(env.db);
    expect(comparable(after)).toEqual(comparable(before));
    for (const [table, rows] of Object.entries(after)) {
      if (table === "sync_queue" || table === "sync_state" || table === "observation_subcategories") continue;
      for (const row of rows) expect([table, row.server_id ?? null, row.cloud_version ?? 0]).toEqual([table, null, 0]);
    }
    expect(after.sync_queue).toEqual([]);
    expect(after.sync_state.map((r) => r.key)).toEqual(["device_id", "restored_rows_unqueued"]);
    expect(Date.parse(String(after.projects[0].updated_at))).toBeGreaterThan(Date.now() - 60_000);
    expect(after.lots[0]).toMatchObject({ number: "09", display_order: 9 });
    // Every restored row, the renumbered lots too, is dated at one instant in ISO-8601 UTC.
    expect(after.lots[0].updated_at).toBe(after.projects[0].updated_at);
    expect(after.projects[0].updated_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    const root = env.root;
    expect(after.photos[0]).toMatchObject({ local_uri: `${root}/photos/ph1.JPG`, file_name: "ph1.JPG" });
    expect(after.reports[0]).toMatchObject({ local_pdf_uri: `${root}/reports/pdf/r1.pdf`, file_name: "Compte rendu 1.pdf", docx_file_name: "r1.docx" });
    expect(after.projects[0].cover_photo_uri).toBe(`${root}/assets/project-covers/p1.png`);
    expect(after.app_settings[0].pdf_header_logo_uri).toBe(`${root}/assets/settings/pdf-header-logo.webp`);
    expect(after.opr_media[0]).toMatchObject({ local_uri: `${root}/opr/media/md1`, file_name: "proof" });
    expect(after.opr_signatures[0].local_uri).toBe(`${root}/opr/media/md1`);
    expect(after.opr_document_versions[0].local_uri).toBe(`${root}/opr/documents/v1.pdf`);
    const files = snapshotFiles(root);
    expect(files["photos/ph1.JPG"]).toBe("photo-bytes");
    expect(files["opr/media/md1"]).toBe("media-bytes");
    expect(files["assets/settings/pdf-header-logo.webp"]).toBe("logo-bytes");
    expect(files["photos/IMG_1.JPG"]).toBe("photo-bytes");
    expect(leftovers()).toEqual([]);
    await expectGuardsInPlace();
  });

  it("has the host copy stored files out of the archive and writes a large deflated one in pieces, each whole and in place, and reports the files as they are written", async () => {
    await seedAccount(env);
    const large = randomBytes(WRITTEN_PIECE * 2 + 123);
    writeFileSync(`${env.root}/photos/IMG_1.JPG`, large);
    const { path } = await createLocalBackup();
    // The same archive with that photo deflated, as another ZIP tool may write it.
    const stored = ZipArchive.open(new Uint8Array(readFileSync(path)));
    const deflatedPath = `${env.root}/deflated.zip`;
    writeFileSync(deflatedPath, craftZip(stored.entries.map((entry) => ({ name: entry.name, data: stored.readBytes(entry), deflate: entry.name === "photos/ph1.JPG" }))));
    const real = getFileOps();
    const hostCopied: string[] = [];
    const inPieces: string[] = [];
    const sentWhole: string[] = [];
    const nameOf = (p: string) => p.slice(p.lastIndexOf("/") + 1);
    setFileOps({
      ...real,
      copyFilePart: (from, part, to, accept) => (hostCopied.push(nameOf(to)), real.copyFilePart(from, part, to, accept)),
      writeFileInPieces: (p, d, size) => (inPieces.push(nameOf(p)), real.writeFileInPieces(p, d, size)),
      writeFile: (p, d) => (sentWhole.push(nameOf(p)), real.writeFile(p, d)),
    });
    for (const [archive, byHost, pieces] of [
      [path, true, []],
      [deflatedPath, false, ["ph1.JPG"]],
    ] as const) {
      [hostCopied.length, inPieces.length, sentWhole.length] = [0, 0, 0];
      writeFileSync(`${env.root}/photos/ph1.JPG`, "plus récent");
      await importBackupArchive(archive);
      expect(readFileSync(`${env.root}/photos/ph1.JPG`).equals(large)).toBe(true);
      expect(hostCopied.includes("ph1.JPG")).toBe(byHost);
      expect(inPieces).toEqual(pieces);
      // Only the restore's journal goes to the host whole when the archive's files are stored.
      if (byHost) expect(sentWhole.filter((name) => !name.endsWith(".journal.json"))).toEqual([]);
      expect(leftovers()).toEqual([]);
    }
    const progress: BackupProgress[] = [];
    await importBackupArchive(path, { onProgress: (p) => progress.push(p) });
    setFileOps(env.files);
    const phases = progress.map((p) => p.phase);
    expect(phases[0]).toBe("Lecture de l'archive…");
    expect(phases.at(-1)).toBe("Mise en place des fichiers…");
    const counts = phases.filter((phase) => phase.startsWith("Restauration… fichiers")).map((phase) => phase.split(" ").slice(-3).join(" "));
    expect(counts[0]).toMatch(/^0 \/ \d+$/);
    expect(counts.at(-1)).toBe(`${counts.length - 1} / ${counts.length - 1}`);
    const percents = progress.map((p) => p.percent);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
  });

  it("picks the newest archive name: backup-corvalinde- in that case, .zip in any case", () => {
    const names = ["backup-corvalinde-2025-01-02-08-00.zip", "backup-corvalinde-2025-01-10-08-00.ZIP", "backup-corvalinde-2024-12-31-08-00.zip", "BACKUP-corvalinde-2026-01-01-00-00.zip", "backup-corvalinde-2026-01-01-00-00.txt"];
    expect(pickLatestBackupName(names)).toBe("backup-corvalinde-2025-01-10-08-00.ZIP");
    expect(pickLatestBackupName(["notes.zip"])).toBeUndefined();
  });

  it("restores the newest local archive by name", async () => {
    await seedAccount(env);
    const { path } = await createLocalBackup();
    const exports = `${env.root}/exports`;
    writeFileSync(`${exports}/backup-corvalinde-2025-01-10-00-00.ZIP`, readFileSync(path));
    writeFileSync(`${exports}/backup-corvalinde-2024-12-31-00-00.zip`, "pas une archive");
    writeFileSync(`${exports}/BACKUP-corvalinde-2099-01-01-00-00.zip`, "ignorée");
    writeFileSync(`${exports}/backup-corvalinde-2099-01-01-00-00.txt`, "ignorée");
    await expect(importLatestLocalBackup()).resolves.toEqual({ path, fileName: path.slice(exports.length + 1) });
  });

  describe("a failure at each step leaves the account as it was", () => {
    type Case = { step: string; message: RegExp | string; prepare(archive: string): Promise<string> | string; restore?(): void };
    const cases: Case[] = [
      {
        step: "version check",
        message: "Archive incompatible : version 4. Cette application supporte jusqu'à la version 3.",
        prepare: async (archive) => {
          const to = `${env.root}/v4.zip`;
          await rewriteArchive(archive, to, (e) => (e.backup_schema_version = 4));
          // The manifest still says 3: drop it from the decision by making the export the only source.
          const crafted = ZipArchive.open(new Uint8Array(readFileSync(to)));
          const chunks: Uint8Array[] = [];
          const writer = ZipWriter.open({ write: async (d) => void chunks.push(d.slice()), close: async () => undefined });
          for (const entry of crafted.entries) if (entry.name !== "manifest.json") await writer.addFile(entry.name, crafted.readBytes(entry));
          await writer.finalize();
          writeFileSync(to, Buffer.concat(chunks));
          return to;
        },
      },
      {
        step: "broken export.json",
        message: "Archive invalide : export.json illisible (JSON incorrect).",
        prepare: async () => {
          const chunks: Uint8Array[] = [];
          const writer = ZipWriter.open({ write: async (d) => void chunks.push(d.slice()), close: async () => undefined });
          await writer.addText("export.json", '{"projects": [');
          await writer.finalize();
          writeFileSync(`${env.root}/broken.zip`, Buffer.concat(chunks));
          return `${env.root}/broken.zip`;
        },
      },
      {
        step: "extraction",
        message: /disque plein/,
        prepare: (archive) => {
          const real = getFileOps();
          const failing: FileOps = {
            ...real,
            copyFilePart: (from, part, to, accept) => (to.includes("/photos/") ? Promise.reject(new Error("disque plein")) : real.copyFilePart(from, part, to, accept)),
          };
          setFileOps(failing);
          return archive;
        },
      },
      {
        step: "a photo's data damaged in the archive (its CRC-32 checked as the host copies it)",
        message: "Archive ZIP invalide ou endommagée. (somme de contrôle incorrecte : photos/ph1.JPG)",
        prepare: async (archive) => {
          const bytes = new Uint8Array(readFileSync(archive));
          const zip = ZipArchive.open(bytes);
          const { offset } = await zip.dataPart(zip.find("photos/ph1.JPG")!);
          bytes[offset + 2] ^= 0xff;
          const to = `${env.root}/damaged.zip`;
          writeFileSync(to, bytes);
          return to;
        },
      },
      {
        step: "insert (JSON object as a column value)",
        message: "Archive refusée : valeur invalide pour la colonne title de la table meetings.",
        prepare: async (archive) => {
          const to = `${env.root}/objet.zip`;
          await rewriteArchive(archive, to, (e) => (e.meetings[0].title = { texte: "x" }));
          return to;
        },
      },
      {
        step: "constraint",
        message: /NOT NULL|constraint/i,
        prepare: async (archive) => {
          const to = `${env.root}/null.zip`;
          await rewriteArchive(archive, to, (e) => (e.meetings[0].meeting_date = null));
          return to;
        },
      },
      {
        step: "foreign key check",
        message: "Archive refusée : données incohérentes (intégrité référentielle).",
        prepare: async (archive) => {
          const to = `${env.root}/fk.zip`;
          await rewriteArchive(archive, to, (e) => (e.photos[0].project_id = "absent"));
          return to;
        },
      },
    ];

    it.each(cases)("$step", async ({ message, prepare }) => {
      await seedAccount(env);
      const { path } = await createLocalBackup();
      await addAppendOnlyRows(env.db);
      writeFileSync(`${env.root}/photos/ph1.JPG`, "à garder");
      writeFileSync(`${env.root}/opr/media/md1`, "à garder aussi");
      const archive = await prepare(path);
      // The copy into "imports/" goes through copyFile as well.
      const rows = await snapshotRows(env.db);
      const files = snapshotFiles(env.root);
      await expect(importBackupArchive(archive)).rejects.toThrow(message);
      setFileOps(env.files);
      expect(await snapshotRows(env.db)).toEqual(rows);
      expect(snapshotFiles(env.root)).toEqual(files);
      expect(leftovers()).toEqual([]);
      await expectGuardsInPlace();
    });
  });

  describe("an archive whose entries claim more bytes than they declare, or the same bytes twice, is refused before anything is extracted", () => {
    const MIB = 1024 * 1024;
    const T = "2025-03-07T09:05:00.000Z";
    const ids = Array.from({ length: 16 }, (_, i) => `p${i}`);
    const exported = exportJson({
      projects: [{ id: "pr1", name: "Chantier", created_at: T, updated_at: T }],
      photos: ids.map((id) => ({ id, project_id: "pr1", local_uri: "ailleurs.jpg", file_name: "ailleurs.jpg", created_at: T, updated_at: T })),
    });
    const photo = (id: string, entry: Omit<CraftedEntry, "name"> = {}): CraftedEntry => ({ name: `photos/${id}.jpg`, ...entry });
    /**
     * Restores the crafted archive; gives what the harness wrote to files (the
     * kernel's count, which misses a file system held in memory such as tmpfs)
     * and what the restore's file writes and host copies put in files, counted
     * on any file system.
     */
    const written = async (entries: CraftedEntry[], restore: (path: string) => Promise<unknown>) => {
      const bytes = craftZip([{ name: "export.json", data: exported }, ...entries]);
      const path = `${env.root}/../archive.zip`;
      writeFileSync(path, bytes);
      const real = getFileOps();
      let extracted = 0;
      const counted = <T>(size: number, writing: Promise<T>) => {
        extracted += size;
        return writing;
      };
      setFileOps({
        ...real,
        writeFile: (file, data) => counted(data.length, real.writeFile(file, data)),
        writeFileInPieces: (file, data, pieceSize) => counted(data.length, real.writeFileInPieces(file, data, pieceSize)),
        copyFilePart: (from, part, to, accept) =>
          real.copyFilePart(from, part, to, (copied) => {
            extracted += copied.size;
            accept(copied);
          }),
      });
      const before = harnessWrittenBytes();
      try {
        await restore(path);
      } finally {
        setFileOps(real);
      }
      return { archiveSize: bytes.length, written: harnessWrittenBytes() - before, extracted };
    };

    it("16 photos each declaring 1 byte but all claiming the same 8 MiB: refused with little more than the archive's own copy written; the honest archive restores", async () => {
      const data = new Uint8Array(8 * MIB).map((_, i) => (i * 31) % 251);
      const files = snapshotFiles(env.root);
      const crafted = await written(
        ids.map((id, i) => photo(id, i === 0 ? { data, declaredSize: 1 } : { declaredSize: 1, declaredCompressedSize: data.length, sharesLocalOf: 1 })),
        (path) => expect(importBackupArchive(path)).rejects.toThrow("Archive ZIP invalide ou endommagée. (taille incohérente : photos/p0.jpg)"),
      );
      expect(crafted.written).toBeLessThanOrEqual(2 * crafted.archiveSize);
      expect(crafted.extracted).toBe(0);
      expect(snapshotFiles(env.root)).toEqual(files);
      expect(leftovers()).toEqual([]);

      const honest = await written(
        ids.map((id) => photo(id, { data: id })),
        (path) => importBackupArchive(path),
      );
      expect(ids.map((id) => readFileSync(`${env.root}/photos/${id}.jpg`, "utf8"))).toEqual(ids);
      expect(honest.written).toBeLessThan(2 * MIB);
      expect(honest.extracted).toBeLessThan(2 * MIB);
    });

    const taken = (id: string) => 30 + `photos/${id}.jpg`.length;
    it.each([
      { layout: "a stored entry whose data runs over the next entry's record", entries: [photo("p0", { data: "aaaa", declaredSize: 4 + taken("p1") + 4, declaredCompressedSize: 4 + taken("p1") + 4 }), photo("p1", { data: "bbbb" })] },
      { layout: "a deflated entry whose compressed data runs over the next entry's record", entries: [photo("p0", { data: "a".repeat(500), deflate: true, declaredCompressedSize: 20 + taken("p1") + 4 }), photo("p1", { data: "bbbb" })] },
      { layout: "two entries pointing at the same record", entries: [photo("p0", { data: "aaaa" }), photo("p1", { data: "aaaa", sharesLocalOf: 1 })] },
      { layout: "an entry whose data runs past the start of the central directory", entries: [photo("p0", { data: "aaaa", declaredSize: 40, declaredCompressedSize: 40 })] },
      { layout: "a local header whose extra field length pushes the data over the next entry's record", entries: [photo("p0", { data: "aaaa", localExtraLength: 40 }), photo("p1", { data: "bbbb" })] },
    ])("$layout", async ({ entries }) => {
      const files = snapshotFiles(env.root);
      const rows = await snapshotRows(env.db);
      const crafted = await written(entries, (path) => expect(importBackupArchive(path)).rejects.toThrow("Archive ZIP invalide ou endommagée. (données tronquées : photos/p0.jpg)"));
      // The archive's own copy in "imports/", a page at most for each of its ends; no extracted file.
      expect(crafted.written).toBeLessThanOrEqual(crafted.archiveSize + 8192);
      expect(crafted.extracted).toBe(0);
      expect(snapshotFiles(env.root)).toEqual(files);
      expect(await snapshotRows(env.db)).toEqual(rows);
      expect(leftovers()).toEqual([]);
    });
  });

  it("a failed extraction lets the other files' writes end before the restore fails and removes its staging folder", async () => {
    await seedAccount(env);
    const { path } = await createLocalBackup();
    const real = getFileOps();
    let running = 0;
    setFileOps({
      ...real,
      copyFilePart: async (from, part, to, accept) => {
        if (to.includes("/photos/")) throw new Error("disque plein");
        running++;
        try {
          await new Promise((resolve) => setTimeout(resolve, 300));
          await real.copyFilePart(from, part, to, accept);
        } finally {
          running--;
        }
      },
    });
    const failure = await importBackupArchive(path).then(
      () => null,
      (error: unknown) => ({ message: error instanceof Error ? error.message : String(error), stillWriting: running }),
    );
    setFileOps(env.files);
    expect(failure).toEqual({ message: expect.stringMatching(/disque plein/), stillWriting: 0 });
    expect(leftovers()).toEqual([]);
  });

  it("a move failing after the commit keeps the restored rows, and the next binding puts the remaining files in place", async () => {
    await seedAccount(env);
    const { path } = await createLocalBackup();
    const archived = snapshotFiles(env.root);
    await env.db.runAsync("UPDATE projects SET name = 'Après la sauvegarde'");
    writeFileSync(`${env.root}/photos/ph1.JPG`, "plus récent");
    const real = getFileOps();
    let renames = 0;
    setFileOps({ ...real, rename: (from, to) => (++renames === 3 ? Promise.reject(new Error("No space left on device (os error 28)")) : real.rename(from, to)) });
    await expect(importBackupArchive(path)).rejects.toThrow(/^Impossible de mettre en place un fichier restauré \(.+\) : espace disque insuffisant\. Les fichiers restants seront mis en place à la prochaine ouverture du compte\.$/);
    setFileOps(env.files);
    expect(await env.db.getAllAsync("SELECT name FROM projects WHERE name = 'Après la sauvegarde'")).toEqual([]);
    expect(readdirSync(env.root).filter((name) => name.startsWith("import-staging-")).length).toBe(2);

    await finishUnfinishedRestore(env.db, env.root);
    expect(leftovers()).toEqual([]);
    const files = snapshotFiles(env.root);
    for (const [photo, bytes] of Object.entries(files).filter(([name]) => name.startsWith("photos/ph1"))) expect([photo, bytes]).toEqual([photo, archived["photos/IMG_1.JPG"]]);
    expect(await env.db.getFirstAsync("SELECT value FROM sync_state WHERE key = ?", [RESTORE_TOKEN_KEY])).toBeNull();
  });

  it("the files an earlier version set aside in its staging folder are kept in « fichiers remplacés » before the folder goes", async () => {
    const staging = `${env.root}/import-staging-1765000000000-3fa9`;
    mkdirSync(`${staging}/replaced`, { recursive: true });
    mkdirSync(`${staging}/photos`, { recursive: true });
    writeFileSync(`${staging}/replaced/0`, "photo du client");
    writeFileSync(`${staging}/replaced/1`, "compte rendu signé");
    writeFileSync(`${staging}/photos/p1.jpg`, "extrait de l'archive");
    mkdirSync(`${env.root}/import-staging-1765000000001-77c2/photos`, { recursive: true });
    writeFileSync(`${env.root}/import-staging-1765000000001-77c2/photos/p2.jpg`, "extrait de l'archive");

    await finishUnfinishedRestore(env.db, env.root);
    expect(leftovers()).toEqual([]);
    const kept = `${env.root}/${KEPT_FILES_FOLDER}/import-staging-1765000000000-3fa9`;
    expect(readdirSync(`${env.root}/${KEPT_FILES_FOLDER}`)).toEqual(["import-staging-1765000000000-3fa9"]);
    expect([readFileSync(`${kept}/0`, "utf8"), readFileSync(`${kept}/1`, "utf8")]).toEqual(["photo du client", "compte rendu signé"]);
  });

  it("a restore cut short before its commit is dropped at the next binding, leaving the account as it was", async () => {
    await seedAccount(env);
    const { path } = await createLocalBackup();
    const rows = await snapshotRows(env.db);
    const files = snapshotFiles(env.root);
    // The transaction never commits: the journal is written, then the database refuses.
    const real = getFileOps();
    setFileOps({ ...real, writeFile: async (file, data) => {
      await real.writeFile(file, data);
      if (file.endsWith(".journal.json")) await env.db.execAsync("DROP TABLE sync_state;");
    } });
    await expect(importBackupArchive(path)).rejects.toThrow(/sync_state/);
    setFileOps(env.files);
    await env.db.execAsync("CREATE TABLE sync_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);");
    expect(await snapshotRows(env.db)).toEqual({ ...rows, sync_state: [] });
    await finishUnfinishedRestore(env.db, env.root);
    expect(leftovers()).toEqual([]);
    expect(snapshotFiles(env.root)).toEqual(files);
  });
});
