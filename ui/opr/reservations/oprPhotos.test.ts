import { existsSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { oprMediaRepository } from "../../data/repositories/opr/oprRepository";
import { useProjectEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { userPictures } from "../../data/testing/userPictures";
import { createOprSession } from "../sessionService";
import { deleteOprPhoto, oprObservationMediaDir, oprPhotoExtension, oprPhotoMimeType, pickOprPhotos, safePathSegment } from "./oprPhotos";
import { createOprObservation } from "./reservationService";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

async function reservation() {
  const session = await createOprSession({ projectId });
  const made = await createOprObservation({ sessionId: session.id, findingText: "Fissure" });
  return { projectId, sessionId: session.id, observationId: made.id };
}

describe("photo names and folders", () => {
  it.each([
    ["C:/Photos/IMG_1.HEIC", "heic", "image/heic"],
    ["scan.tiff", "jpg", "image/jpeg"],
    ["sans-extension", "jpg", "image/jpeg"],
    ["photo.png?x=1", "png", "image/png"],
    ["photo.webp#frag", "webp", "image/webp"],
    ["/a.b/c.JPEG", "jpeg", "image/jpeg"],
  ])("%s is stored as .%s typed %s", (path, extension, type) => {
    expect([oprPhotoExtension(path), oprPhotoMimeType(path)]).toEqual([extension, type]);
  });

  it("makes every id one safe folder name", () => {
    expect(safePathSegment("a/b c")).toBe("a_b_c");
    expect(safePathSegment(" ../.. ")).toBe("_____");
    expect(() => safePathSegment("   ")).toThrow("Identifiant OPR invalide.");
    expect(oprObservationMediaDir("p", "s/..", "o")).toBe("opr/projects/p/sessions/s___/observations/o/");
  });
});

describe("importing and removing photos", () => {
  it("copies the picked files under new names into the reservation's folder, one row each, in order", async () => {
    const place = await reservation();
    const sources = userPictures("IMG_1.HEIC", "plan.png", "scan");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: sources });
    env.mutations.length = 0;
    const media = await pickOprPhotos({ ...place, usage: "convocation_proof" });
    const folder = `${env.root}/opr/projects/${projectId}/sessions/${place.sessionId}/observations/${place.observationId}/`;
    expect(media.map((m) => [m.fileName.replace(new RegExp(`^${UUID}`), "<uuid>"), m.mimeType, m.usage, m.caption])).toEqual([
      ["<uuid>.heic", "image/heic", "other", null],
      ["<uuid>.png", "image/png", "other", null],
      ["<uuid>.jpg", "image/jpeg", "other", null],
    ]);
    media.forEach((m, i) => {
      expect(m).toMatchObject({ sessionId: place.sessionId, observationId: place.observationId, localUri: folder + m.fileName, documentVersionId: null });
      expect(readFileSync(m.localUri, "utf8")).toBe(readFileSync(sources[i], "utf8"));
      expect(m.sizeBytes).toBe(readFileSync(sources[i]).length);
    });
    expect((await oprMediaRepository.findByObservationId(place.observationId)).map((m) => m.id)).toEqual(media.map((m) => m.id));
    expect(env.mutations).toEqual(media.map((m) => `opr_media ${m.id} upsert`));
    const requests = (await harnessControl(harness, "dialog.requests")) as { options: { multiple: boolean; directory: boolean; filters: unknown } }[];
    expect(requests[0].options).toMatchObject({ multiple: true, directory: false, filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "heic"] }] });
  });

  it("creates nothing when the dialog is cancelled", async () => {
    const place = await reservation();
    await harnessControl(harness, "dialog.script", { operation: "open", answer: null });
    expect(await pickOprPhotos({ ...place, usage: "before" })).toEqual([]);
    expect(await oprMediaRepository.findByObservationId(place.observationId)).toEqual([]);
  });

  it("stops at a file that cannot be copied, keeping the earlier ones", async () => {
    const place = await reservation();
    const sources = userPictures("1.jpg", "2.jpg", "3.jpg");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: sources });
    rmSync(sources[1]);
    await expect(pickOprPhotos({ ...place, usage: "after" })).rejects.toEqual(expect.stringContaining("failed to copy file"));
    const kept = await oprMediaRepository.findByObservationId(place.observationId);
    expect(kept.map((m) => [readFileSync(m.localUri, "utf8"), m.usage])).toEqual([["octets de 1.jpg", "after"]]);
  });

  it("takes the copy away again when its row cannot be written", async () => {
    const place = await reservation();
    const sources = userPictures("1.jpg", "2.jpg");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: sources });
    await env.db.execAsync(
      "CREATE TRIGGER refuse_second BEFORE INSERT ON opr_media WHEN (SELECT COUNT(*) FROM opr_media) >= 1 BEGIN SELECT RAISE(ABORT, 'écriture refusée'); END;",
    );
    try {
      await expect(pickOprPhotos({ ...place, usage: "before" })).rejects.toEqual(expect.stringContaining("écriture refusée"));
    } finally {
      await env.db.execAsync("DROP TRIGGER IF EXISTS refuse_second;");
    }
    const folder = `${env.root}/${oprObservationMediaDir(projectId, place.sessionId, place.observationId)}`;
    const kept = await oprMediaRepository.findByObservationId(place.observationId);
    expect(kept).toHaveLength(1);
    expect(readdirSync(folder).map((name) => readFileSync(join(folder, name), "utf8"))).toEqual(["octets de 1.jpg"]);
  });

  it("removes the row and its file; a file already gone or outside the account folder is left alone", async () => {
    const place = await reservation();
    const sources = userPictures("a.jpg", "b.jpg");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: sources });
    const [a, b] = await pickOprPhotos({ ...place, usage: "before" });
    await deleteOprPhoto(a);
    expect(existsSync(a.localUri)).toBe(false);
    rmSync(b.localUri);
    await deleteOprPhoto(b);
    expect(await oprMediaRepository.findByObservationId(place.observationId)).toEqual([]);
    // A row naming a file outside the account's folder: the row goes, the file stays.
    const [outside] = userPictures("garde.jpg");
    const foreign = await oprMediaRepository.create({ sessionId: place.sessionId, observationId: place.observationId, usage: "other", localUri: outside, fileName: "garde.jpg" });
    env.files.calls.length = 0;
    await deleteOprPhoto(foreign);
    expect(existsSync(outside)).toBe(true);
    expect(env.files.calls).toEqual([]);
    expect(await oprMediaRepository.findById(foreign.id)).toBeNull();
  });
});
