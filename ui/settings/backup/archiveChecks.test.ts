import { existsSync, lstatSync, readdirSync, truncateSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { describe, expect, it } from "vitest";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { checkArchiveSizes, checkBackupVersion, toImportError, validateArchiveEntryPath } from "./archiveChecks";
import { detectBackupVersion } from "./archiveFormat";
import { importBackupArchive } from "./backupRestore";
import { craftZip, exportJson, type CraftedEntry } from "./testing/craftZip";
import { ZipArchive } from "./zipReader";

describe("validateArchiveEntryPath", () => {
  it.each([
    ["../x", "Archive refusée : chemin non autorisé (..)."],
    ["photos/../../x", "Archive refusée : chemin non autorisé (..)."],
    ["a//b", "Archive refusée : segment de chemin invalide."],
    ["./a", "Archive refusée : segment de chemin invalide."],
    ["C:/x", "Archive refusée : chemin absolu interdit."],
    ["C:\\Windows\\x", "Archive refusée : chemin absolu interdit."],
    ["///", "Archive refusée : entrée sans nom."],
    ["a\tb", "Archive refusée : caractère non autorisé dans un nom."],
    ["a\u007fb", "Archive refusée : caractère non autorisé dans un nom."],
    ["..\\..\\x", "Archive refusée : chemin non autorisé (..)."],
  ])("refuses %j", (name, message) => {
    expect(() => validateArchiveEntryPath(name)).toThrow(message);
  });

  it.each(["/a/b", "photos/Réunion du 7 mars.jpg", "\uFEFFexport.json", "photos/"])("accepts %j", (name) => {
    expect(() => validateArchiveEntryPath(name)).not.toThrow();
  });
});

describe("size and version checks", () => {
  const MIB = 1024 * 1024;
  const archiveOf = (entries: Array<{ name: string; size: number }>) =>
    ({ entries: entries.map((e) => ({ ...e, isDirectory: e.name.endsWith("/"), isSymlink: false })) }) as unknown as ZipArchive;

  it("takes the central directory's sizes: 80 MiB per entry and 600 MiB in all pass, one byte more fails", () => {
    expect(() => checkArchiveSizes(archiveOf([{ name: "a", size: 80 * MIB }]))).not.toThrow();
    expect(() => checkArchiveSizes(archiveOf([{ name: "a", size: 80 * MIB + 1 }]))).toThrow("Archive refusée : fichier interne trop volumineux.");
    const many = (extra: number) => archiveOf([...Array.from({ length: 7 }, (_, i) => ({ name: `f${i}`, size: 80 * MIB })), { name: "g", size: 40 * MIB + extra }]);
    expect(() => checkArchiveSizes(many(0))).not.toThrow();
    expect(() => checkArchiveSizes(many(1))).toThrow("Archive refusée : volume décompressé total excessif.");
    expect(() => checkArchiveSizes(archiveOf([{ name: "photos/", size: 0 }]))).not.toThrow();
    expect(() => checkArchiveSizes(archiveOf([{ name: "../", size: 0 }]))).toThrow("chemin non autorisé");
  });

  it("reads the version from the manifest, then the export, then the projects array", () => {
    expect(detectBackupVersion({ backupSchemaVersion: 2 }, { backup_schema_version: 3 })).toBe(2);
    expect(detectBackupVersion({ backupSchemaVersion: "2" }, { backup_schema_version: 3 })).toBe(3);
    expect(detectBackupVersion(null, { projects: [] })).toBe(1);
    expect(detectBackupVersion(null, {})).toBe(0);
    expect(() => checkBackupVersion(0)).toThrow("Archive incompatible : version 0. Versions supportées : 1 à 3.");
    expect(() => checkBackupVersion(4)).toThrow("Archive incompatible : version 4. Cette application supporte jusqu'à la version 3.");
    expect(() => checkBackupVersion(1)).not.toThrow();
  });

  it("turns memory and path failures into the user's messages", () => {
    expect(toImportError(new RangeError("Array buffer allocation failed")).message).toBe(
      "Archive trop volumineuse pour la mémoire de cet appareil. Réduisez les photos et PDF dans la sauvegarde.",
    );
    expect(toImportError("ENAMETOOLONG: x").message).toContain("(chemin trop long)");
    expect(toImportError(new Error("Archive refusée : fichier interne trop volumineux.")).message).toBe("Archive refusée : fichier interne trop volumineux.");
  });
});

describe("crafted archives", () => {
  let env: RepoTestEnv;
  useRepoTestEnvPerTest((opened) => (env = opened));
  const T = "2025-01-01T00:00:00.000Z";
  const tables = (photoIds: string[]) => ({
    projects: [{ id: "p1", name: "P", created_at: T, updated_at: T }],
    photos: photoIds.map((id) => ({ id, project_id: "p1", local_uri: "ailleurs.jpg", file_name: "a.jpg", created_at: T, updated_at: T })),
  });
  const restore = async (entries: CraftedEntry[]) => {
    const path = `${env.root}/crafted.zip`;
    writeFileSync(path, craftZip(entries));
    await importBackupArchive(path);
  };
  /** Every path under the harness's data folder, to show nothing was written outside the account. */
  const outside = () => readdirSync(dirname(dirname(env.root)), { recursive: true }).map(String).filter((p) => !p.startsWith("accounts/u7"));
  const photoRows = () => env.db.getAllAsync<{ id: string; local_uri: string }>("SELECT id, local_uri FROM photos ORDER BY id");

  it.each<[string, CraftedEntry[], string]>([
    ["a ../ name", [{ name: "export.json", data: exportJson() }, { name: "../../evil.jpg", data: "x" }], "Archive refusée : chemin non autorisé (..)."],
    ["a drive name", [{ name: "export.json", data: exportJson() }, { name: "C:/evil.jpg", data: "x" }], "Archive refusée : chemin absolu interdit."],
    ["a lying deflate size", [{ name: "export.json", data: exportJson(tables(["ph1"])) }, { name: "photos/ph1.jpg", data: new Uint8Array(20 * 1024 * 1024), deflate: true, declaredSize: 100 }], "taille décompressée supérieure"],
    ["an id that climbs out", [{ name: "export.json", data: exportJson(tables(["../../../evil"])) }, { name: "photos/../../../evil.jpg", data: "x" }], "Archive refusée : chemin non autorisé (..)."],
    ["no export.json", [{ name: "README.txt", data: "x" }], "Archive invalide : export.json manquant."],
    ["a list as export.json", [{ name: "export.json", data: "[1]" }], "Archive invalide : export.json n'est pas un objet JSON."],
  ])("refuses %s and changes nothing", async (_, entries, message) => {
    const before = outside();
    await expect(restore(entries)).rejects.toThrow(message);
    expect(outside()).toEqual(before);
    expect(existsSync(`${env.root}/photos/ph1.jpg`)).toBe(false);
    expect(readdirSync(env.root).filter((n) => n.startsWith("import-staging-"))).toEqual([]);
  });

  it("confines a name with a leading slash: it passes the checks but matches no final place", async () => {
    await restore([{ name: "export.json", data: exportJson(tables(["ph1"])) }, { name: "/photos/ph1.jpg", data: "x" }]);
    expect(await photoRows()).toEqual([{ id: "ph1", local_uri: "ailleurs.jpg" }]);
  });

  it("takes only data: a symbolic link entry is not extracted and no link is made", async () => {
    await restore([
      { name: "export.json", data: exportJson(tables(["ph1"])) },
      { name: "photos/ph1.jpg", data: "/etc/passwd", unixMode: 0o120777 },
    ]);
    expect(await photoRows()).toEqual([{ id: "ph1", local_uri: "ailleurs.jpg" }]);
    expect(existsSync(`${env.root}/photos/ph1.jpg`) && lstatSync(`${env.root}/photos/ph1.jpg`).isSymbolicLink()).toBe(false);
  });

  it("uses the first of duplicate names, and finds names in either encoding", async () => {
    await restore([
      { name: "export.json", data: exportJson(tables(["ph1", "phé", "phè"])) },
      { name: "photos/ph1.jpg", data: "premier" },
      { name: "photos/ph1.jpg", data: "second" },
      { name: "photos/phé.jpg", data: "utf8-flag", flags: 0x800 },
      { name: "photos/phè.png", data: "sans-flag", flags: 0 },
    ]);
    expect(await photoRows()).toEqual([
      { id: "ph1", local_uri: `${env.root}/photos/ph1.jpg` },
      { id: "phè", local_uri: `${env.root}/photos/phè.png` },
      { id: "phé", local_uri: `${env.root}/photos/phé.jpg` },
    ]);
    const { readFileSync } = await import("node:fs");
    expect(readFileSync(`${env.root}/photos/ph1.jpg`, "utf8")).toBe("premier");
    expect(readFileSync(`${env.root}/photos/phè.png`, "utf8")).toBe("sans-flag");
  });

  it("refuses an archive over 200 MiB with the sized refusal", async () => {
    const path = `${env.root}/huge.zip`;
    writeFileSync(path, "");
    truncateSync(path, 200 * 1024 * 1024 + 600 * 1024); // sparse: the size is all the check reads
    await expect(importBackupArchive(path)).rejects.toThrow("Archive refusée : 201 Mo (limite 200 Mo sur cet appareil).");
  });
});
