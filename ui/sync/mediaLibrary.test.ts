import { existsSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { meetingsRepository } from "../data/repositories/meetingsRepository";
import { photosRepository, type Photo } from "../data/repositories/photosRepository";
import { projectsRepository } from "../data/repositories/projectsRepository";
import { reportsRepository } from "../data/repositories/reportsRepository";
import { settingsRepository } from "../data/repositories/settingsRepository";
import { mediaSyncStateRepository } from "../data/sync/mediaSyncStateRepository";
import { makeObservation, makeProject } from "../data/testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../data/testing/repoTestEnv";
import { buildMediaLibrary, filterMediaRows, MEDIA_LIBRARY_FIRST_ROWS, formatFileSize, localCopyReleaseText, mediaLibraryStateOf, orphanCleanupText, ALL_MEDIA_FILTERS, type MediaLibraryItem } from "./mediaLibrary";
import { cleanOrphans, deleteMediaItems, releaseLocalCopies } from "./mediaLibraryActions";

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

async function photoAt(localUri: string, over: Partial<Photo> = {}): Promise<Photo> {
  return photosRepository.create({ projectId: t.projectId, meetingId: t.meetingId, localUri, fileName: "p.jpg", isIncludedInReport: true, ...over });
}

/** Stores a transfer state for a key: its status, the cloud's state of the file and its revision. */
async function stateOf(key: string, status: string, binaryState: string | null = null, remoteRevision = 0) {
  const [kind, localId] = [key.slice(0, key.indexOf(":")), key.slice(key.indexOf(":") + 1)];
  await t.env.db.runAsync(
    "INSERT INTO media_sync_state (media_key, kind, local_id, status, binary_state, remote_revision, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'now');",
    [key, kind, localId, status, binaryState, remoteRevision],
  );
}

const rowByKey = (rows: MediaLibraryItem[], key: string) => {
  const row = rows.find((candidate) => candidate.key === key);
  if (!row) throw new Error(`no row ${key}`);
  return row;
};

describe("the state a row shows", () => {
  it.each([
    // present, status, binary, hint, expected
    [true, "blocked", null, false, "blocked"],
    [false, "success", "blocked", true, "blocked"],
    [true, "pending", null, false, "pending_upload"],
    [false, "deferred", "ready", true, "missing_local"],
    [true, null, "ready", true, "synced"],
    [true, "success", null, false, "synced"],
    [false, null, "metadata_only", true, "missing_local"],
    [false, "success", null, true, "missing_local"],
    [true, null, null, false, "local_only"],
    [false, "success", null, false, "unknown"],
    [false, null, null, false, "unknown"],
  ] as const)("present %s, status %s, cloud %s, hint %s: %s", (localPresent, syncStatus, binaryState, hasServerHint, expected) => {
    expect(mediaLibraryStateOf({ localPresent, syncStatus, binaryState, hasServerHint })).toBe(expected);
  });

  it.each([
    [0, "0 Ko"],
    [-5, "0 Ko"],
    [100, "1 Ko"],
    [1536, "2 Ko"],
    [1_048_575, "1024 Ko"],
    [1_048_576, "1.0 Mo"],
    [1_572_864, "1.5 Mo"],
  ])("formats %i bytes as %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("the library of an account", () => {
  it("lists photos, covers, report files and the logo with their labels, states and volumes, newest first", async () => {
    const meeting = await meetingsRepository.findById(t.meetingId);
    await meetingsRepository.update(t.meetingId, { title: "Gros œuvre" });
    const captioned = await photoAt(t.env.writeAccountFile("photos/a.jpg", "x".repeat(1_572_864)), { caption: "  Fissure  " });
    const observation = await makeObservation(t.projectId, t.meetingId);
    const observed = await photoAt(`${t.env.root}/photos/gone.jpg`, { fileName: "", observationId: observation.id });
    await stateOf(`photo:${observed.id}`, "success", "ready", 2);
    const cover = t.env.writeAccountFile("covers/c.jpg", "c".repeat(100));
    await projectsRepository.update(t.projectId, { coverPhotoUri: cover });
    const report = await reportsRepository.create({
      projectId: t.projectId,
      meetingId: t.meetingId,
      number: 3,
      title: "ignored",
      localPdfUri: t.env.writeAccountFile("reports/cr.pdf", "%PDF"),
      fileName: "CR-3.pdf",
      localDocxUri: `${t.env.root}/reports/cr.docx`,
      generatedAt: "2026-01-05T00:00:00.000Z",
    });
    await stateOf(`report-docx:${report.id}`, "blocked");
    await settingsRepository.update("default", { pdfHeaderLogoUri: t.env.writeAccountFile("settings/branding/logo.png", "png") });
    const archived = await makeProject({ name: "Ancien" });
    const orphanPhoto = await photoAt(t.env.writeAccountFile("photos/old.jpg"), { projectId: archived.id, meetingId: null });
    await projectsRepository.softDelete(archived.id);

    const { rows, volumes, accountFolder } = await buildMediaLibrary();
    expect(accountFolder).toBe(t.env.root);
    const updated = rows.map((row) => row.updatedAt);
    expect(updated).toEqual([...updated].sort().reverse());
    const shown = (key: string) => {
      const row = rowByKey(rows, key);
      return [row.label, row.projectName, row.localPresent, row.sizeBytes, row.cloudStatus];
    };
    const title = `CR n°${meeting!.number} — Gros œuvre`;
    expect(shown(`photo:${captioned.id}`)).toEqual(["Fissure", "Groupe scolaire", true, 1_572_864, "local_only"]);
    expect(shown(`photo:${observed.id}`)).toEqual(["Photo d'observation", "Groupe scolaire", false, 0, "missing_local"]);
    expect(shown(`photo:${orphanPhoto.id}`)).toEqual(["p.jpg", "Chantier", true, 5, "local_only"]);
    expect(shown(`cover:${t.projectId}`)).toEqual(["Couverture — Groupe scolaire", "Groupe scolaire", true, 100, "local_only"]);
    expect(shown(`report-pdf:${report.id}`)).toEqual([`CR-3.pdf (${title})`, "Groupe scolaire", true, 4, "local_only"]);
    expect(shown(`report-docx:${report.id}`)).toEqual([`compte-rendu.docx (${title})`, "Groupe scolaire", false, 0, "blocked"]);
    expect(shown("settings-logo:default")).toEqual(["Logo en-tête PDF", "—", true, 3, "local_only"]);
    expect(volumes.counts).toMatchObject({ photo: 3, cover: 1, "report-pdf": 1, "report-docx": 1, "settings-logo": 1, "opr-photo": 0 });
    expect(volumes.byKind.photo).toBe(1_572_864 + 5);
    expect(volumes.totalBytes).toBe(1_572_864 + 5 + 100 + 4 + 3);
  });

  it("gives the count and the first rows of the whole order before the photo list, the other kinds placed among the photos", async () => {
    const stamp = (second: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, second)).toISOString();
    const values = Array.from({ length: MEDIA_LIBRARY_FIRST_ROWS + 20 }, (_, i) => `('ph${String(i).padStart(3, "0")}', '${t.projectId}', '/p${i}.jpg', 'p.jpg', 1, '${stamp(i)}', '${stamp(i * 2)}')`);
    await t.env.db.execAsync(`INSERT INTO photos (id, project_id, local_uri, file_name, is_included_in_report, created_at, updated_at) VALUES ${values.join(",")};`);
    // A cover newer than every photo but one, and a report older than every photo.
    await projectsRepository.update(t.projectId, { coverPhotoUri: "/cover.jpg" });
    await t.env.db.runAsync("UPDATE projects SET updated_at = ? WHERE id = ?;", [stamp(2 * (MEDIA_LIBRARY_FIRST_ROWS + 18) + 1), t.projectId]);
    const report = await reportsRepository.create({ projectId: t.projectId, meetingId: t.meetingId, number: 1, title: "CR", localPdfUri: "/cr.pdf", fileName: "cr.pdf", generatedAt: stamp(0) });
    await t.env.db.runAsync("UPDATE reports SET updated_at = '2025-01-01T00:00:00.000Z' WHERE id = ?;", [report.id]);

    const stages: string[] = [];
    let firstRows: string[] = [];
    const whole = await buildMediaLibrary(undefined, {
      firstRows: (library) => {
        stages.push(`first ${library.rows.length} of ${library.rowCount}, ${library.volumes.counts.photo} photos`);
        firstRows = library.rows.map((row) => row.key);
      },
      rowsRead: (library) => void stages.push(`all ${library.rows.length}`),
    });
    const total = MEDIA_LIBRARY_FIRST_ROWS + 20 + 2;
    expect(stages).toEqual([`first ${MEDIA_LIBRARY_FIRST_ROWS} of ${total}, ${MEDIA_LIBRARY_FIRST_ROWS + 20} photos`, `all ${total}`]);
    expect(whole.rowCount).toBe(total);
    expect(firstRows).toEqual(whole.rows.slice(0, MEDIA_LIBRARY_FIRST_ROWS).map((row) => row.key));
    expect(firstRows[1]).toBe(`cover:${t.projectId}`);
    expect(whole.rows.at(-1)!.key).toBe(`report-pdf:${report.id}`);
  });

  it("filters by type, project and presence, and searches the state label; the logo goes once a project is chosen", async () => {
    await photoAt(t.env.writeAccountFile("photos/a.jpg"));
    const blocked = await photoAt(`${t.env.root}/photos/b.jpg`, { caption: "Bloquée" });
    await stateOf(`photo:${blocked.id}`, "blocked");
    await settingsRepository.update("default", { pdfHeaderLogoUri: t.env.writeAccountFile("settings/branding/logo.png") });
    const { rows } = await buildMediaLibrary();
    const keys = (filters: Partial<typeof ALL_MEDIA_FILTERS>) => filterMediaRows(rows, { ...ALL_MEDIA_FILTERS, ...filters }).map((row) => row.kind);
    expect(keys({}).sort()).toEqual(["photo", "photo", "settings-logo"]);
    expect(keys({ type: "settings-logo" })).toEqual(["settings-logo"]);
    expect(keys({ project: t.projectId })).toEqual(["photo", "photo"]);
    expect(keys({ presence: "present" }).sort()).toEqual(["photo", "settings-logo"]);
    expect(keys({ presence: "blocked" })).toEqual(["photo"]);
    expect(filterMediaRows(rows, { ...ALL_MEDIA_FILTERS, search: "  BLOQU " }).map((row) => row.key)).toEqual([`photo:${blocked.id}`]);
  });
});

describe("freeing and deleting", () => {
  it("frees only present files the cloud holds, keeps the records, and spares a cover outside the account", async () => {
    const synced = await photoAt(t.env.writeAccountFile("photos/s.jpg"), { annotatedLocalUri: t.env.writeAccountFile("reports/annotations/s.jpg"), annotationsJson: "[]" });
    await stateOf(`photo:${synced.id}`, "success", "ready", 1);
    const onlyHere = await photoAt(t.env.writeAccountFile("photos/only.jpg"));
    const absent = await photoAt(`${t.env.root}/photos/absent.jpg`);
    await stateOf(`photo:${absent.id}`, "success", "ready", 1);
    const outside = `${t.env.host.root}/elsewhere/cover.jpg`;
    t.env.writeAccountFile("../../elsewhere/cover.jpg");
    await projectsRepository.update(t.projectId, { coverPhotoUri: outside });
    await stateOf(`cover:${t.projectId}`, "success", "ready", 1);

    const { rows } = await buildMediaLibrary();
    const result = await releaseLocalCopies(rows);
    expect(result).toEqual({ released: 2, kept: 1 });
    expect(localCopyReleaseText(result)).toBe("2 fichier(s) libéré(s) en local (conservés dans le cloud). 1 fichier(s) gardé(s) sur ce poste : pas encore dans le cloud.");
    expect(localCopyReleaseText({ released: 1, kept: 0 })).toBe("1 fichier(s) libéré(s) en local (conservés dans le cloud).");
    expect(existsSync(synced.localUri) || existsSync(synced.annotatedLocalUri!)).toBe(false);
    expect(await photosRepository.findById(synced.id)).toMatchObject({ localUri: "", annotatedLocalUri: null, annotationsJson: null });
    expect(existsSync(onlyHere.localUri)).toBe(true);
    expect(existsSync(outside)).toBe(true);
    expect((await projectsRepository.findById(t.projectId))!.coverPhotoUri).toBeNull();

    const after = await buildMediaLibrary();
    expect(rowByKey(after.rows, `photo:${synced.id}`)).toMatchObject({ localPresent: false, cloudStatus: "missing_local" });
  });

  it("deletes a report once when both its files are selected, with both files", async () => {
    const pdf = t.env.writeAccountFile("reports/cr.pdf");
    const docx = t.env.writeAccountFile("reports/cr.docx");
    const report = await reportsRepository.create({ projectId: t.projectId, meetingId: t.meetingId, number: 1, title: "CR", localPdfUri: pdf, fileName: "cr.pdf", localDocxUri: docx, docxFileName: "cr.docx", generatedAt: "2026-01-05T00:00:00.000Z" });
    const { rows } = await buildMediaLibrary();
    t.env.mutations.length = 0;
    expect(await deleteMediaItems(rows.filter((row) => row.localId === report.id))).toBe(1);
    expect([existsSync(pdf), existsSync(docx)]).toEqual([false, false]);
    expect(await reportsRepository.findById(report.id)).toBeNull();
    expect(t.env.mutations).toEqual([`report ${report.id} delete`]);
  });
});

describe("the orphan clean-up", () => {
  it("reports that there is nothing to clean", async () => {
    await photoAt(t.env.writeAccountFile("photos/a.jpg"));
    const report = await cleanOrphans();
    expect(report).toEqual({ photos: 0, reports: 0, covers: 0, branding: 0, dangling: 0, blockedStates: 0 });
    expect(orphanCleanupText(report)).toBe("Rien à nettoyer : pas d'orphelins disque ni de médias absents/bloqués.");
  });

  it("deletes absent blocked records and unreferenced files, never a record whose state is unknown nor a file a record names", async () => {
    const w = (relative: string) => t.env.writeAccountFile(relative);
    const annotated = await photoAt(w("photos/kept.jpg"), { annotatedLocalUri: w("reports/annotations/kept.jpg") });
    const archived = await makeProject({ name: "Ancien", coverPhotoUri: w("covers/archived.jpg") });
    await projectsRepository.softDelete(archived.id);
    await settingsRepository.update("default", { pdfHeaderLogoUri: w("settings/branding/logo-new.png") });
    const earlierLogo = w("settings/branding/logo-old.png");
    const strayReport = w("reports/stray.pdf");
    const strayPhoto = w("photos/stray.jpg");
    const pulled = await photoAt(`${t.env.root}/photos/not-yet-downloaded.jpg`);
    const lost = await photoAt(`${t.env.root}/photos/lost.jpg`);
    await stateOf(`photo:${lost.id}`, "blocked");
    await stateOf("photo:gone-long-ago", "blocked");
    await stateOf("opr-photo:o1", "success", null, 0);

    const report = await cleanOrphans();
    expect(report).toEqual({ photos: 1, reports: 1, covers: 0, branding: 1, dangling: 1, blockedStates: 0 });
    expect(orphanCleanupText(report)).toBe("Nettoyage : 1 référence(s) absente(s) · 3 fichier(s) orphelin(s) disque (1 photo(s), 1 rapport(s), 0 couverture(s), 1 branding).");
    expect([strayPhoto, strayReport, earlierLogo].map(existsSync)).toEqual([false, false, false]);
    expect([annotated.localUri, annotated.annotatedLocalUri!, archived.coverPhotoUri!].map(existsSync)).toEqual([true, true, true]);
    expect(await photosRepository.findById(lost.id)).toBeNull();
    expect(await photosRepository.findById(pulled.id)).not.toBeNull();
    expect((await mediaSyncStateRepository.list()).map((state) => state.mediaKey)).toEqual(["opr-photo:o1"]);
  });
});
