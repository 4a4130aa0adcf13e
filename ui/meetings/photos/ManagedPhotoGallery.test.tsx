import { cleanup, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useCallback, useEffect, useState } from "react";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";

import { photosRepository, type Photo } from "../../data/repositories/photosRepository";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { ManagedPhotoGallery } from "./ManagedPhotoGallery";
import { importMeetingGeneralPhotos, pickImageFiles } from "./photoImport";
import type { StorageQuota } from "./photoQuota";

// Every step goes through the harness's real services: give them time on a busy machine.
configure({ asyncUtilTimeout: 5000 });

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A general photo of the meeting with its file in the account; each one created after the previous. */
async function makePhoto(name: string): Promise<Photo> {
  await new Promise((resolve) => setTimeout(resolve, 5));
  const localUri = t.env.writeAccountFile(`photos/meetings/${t.meetingId}/general/${name}`);
  return photosRepository.create({ projectId: t.projectId, meetingId: t.meetingId, localUri, fileName: name, isIncludedInReport: true });
}

/** The gallery as the report panel holds it: the meeting's general photos, read again after each change. */
function Host({ storageQuota, annotationProjectId }: { storageQuota?: StorageQuota; annotationProjectId?: string }) {
  const [photos, setPhotos] = useState<Photo[] | null>(null);
  const reload = useCallback(async () => setPhotos(await photosRepository.findByMeetingGeneral(t.meetingId)), []);
  useEffect(() => void reload(), [reload]);
  if (!photos) return null;
  return (
    <ManagedPhotoGallery
      photos={photos}
      onPhotosChanged={reload}
      onImportPaths={async (paths) => {
        await importMeetingGeneralPhotos(t.projectId, t.meetingId, paths);
      }}
      onPickPaths={() => pickImageFiles(true)}
      pickLabel="Importer des photos"
      storageQuota={storageQuota}
      annotationProjectId={annotationProjectId}
    />
  );
}

async function renderGallery(props: { storageQuota?: StorageQuota; annotationProjectId?: string } = {}) {
  const user = userEvent.setup();
  render(<Host {...props} />);
  await screen.findByRole("button", { name: "Nettoyer fichiers orphelins" });
  return user;
}

const cards = () => within(screen.getByRole("list", { name: "Photos" })).getAllByRole("listitem");
const card = (name: string) => within(screen.getByRole("listitem", { name }));
const stored = (id: string) => photosRepository.findById(id);
/** Resolves once the card's controls are usable again, its last action over. */
const settled = (name: string) => waitFor(() => expect(card(name).getByRole("button", { name: "Retirer" }).hasAttribute("disabled")).toBe(false));

/** Image files of the user's own, at the given sizes in bytes. */
function pictures(files: Record<string, number>): string[] {
  const folder = join(harness.home, "Pictures", `${process.pid}-${Math.random().toString(36).slice(2)}`);
  mkdirSync(folder, { recursive: true });
  return Object.entries(files).map(([name, bytes]) => {
    const path = join(folder, name);
    writeFileSync(path, Buffer.alloc(bytes, 1));
    return path;
  });
}

describe("ManagedPhotoGallery", () => {
  it("stores the caption, the PDF size and the inclusion, moves and removes after the question", async () => {
    const facade = await makePhoto("facade.jpg");
    const cour = await makePhoto("cour.jpg");
    const user = await renderGallery();
    expect(cards().map((item) => item.getAttribute("aria-label"))).toEqual(["facade.jpg", "cour.jpg"]);
    expect(card("facade.jpg").getByRole("button", { name: "Monter" }).hasAttribute("disabled")).toBe(true);
    expect(card("cour.jpg").getByRole("button", { name: "Descendre" }).hasAttribute("disabled")).toBe(true);

    // Caption: trimmed when stored; an unchanged text (but for spaces) writes nothing; a cleared one stores none.
    await user.type(card("facade.jpg").getByLabelText("Légende"), "  Façade nord  ");
    await user.tab();
    await screen.findByRole("listitem", { name: "Façade nord" });
    expect((await stored(facade.id))?.caption).toBe("Façade nord");
    t.env.mutations.length = 0;
    await settled("Façade nord");
    await user.type(card("Façade nord").getByLabelText("Légende"), " ");
    await user.tab();
    expect(t.env.mutations).toEqual([]);
    await settled("Façade nord");
    await user.clear(card("Façade nord").getByLabelText("Légende"));
    await user.tab();
    await screen.findByRole("listitem", { name: "facade.jpg" });
    expect((await stored(facade.id))?.caption).toBeNull();

    // PDF size: the active chip follows the stored value; clicking it again writes again.
    const sizes = () => card("facade.jpg").getByRole("group", { name: "Taille PDF" });
    expect(within(sizes()).getAllByRole("button").map((chip) => [chip.textContent, chip.getAttribute("aria-pressed")])).toEqual([
      ["Auto", "true"],
      ["Petite", "false"],
      ["Moyenne", "false"],
      ["Grande", "false"],
    ]);
    await settled("facade.jpg");
    await user.click(within(sizes()).getByRole("button", { name: "Grande" }));
    await within(sizes()).findByRole("button", { name: "Grande", pressed: true });
    const large = await stored(facade.id);
    expect(large?.reportDisplaySize).toBe("large");
    await new Promise((resolve) => setTimeout(resolve, 5));
    await settled("facade.jpg");
    await user.click(within(sizes()).getByRole("button", { name: "Grande" }));
    await waitFor(async () => expect((await stored(facade.id))?.updatedAt).not.toBe(large?.updatedAt));
    await settled("facade.jpg");
    await user.click(within(sizes()).getByRole("button", { name: "Auto" }));
    await within(sizes()).findByRole("button", { name: "Auto", pressed: true });
    expect((await stored(facade.id))?.reportDisplaySize).toBeNull();

    await settled("facade.jpg");
    await user.click(card("facade.jpg").getByRole("checkbox", { name: "Inclure au PDF" }));
    await card("facade.jpg").findByRole("checkbox", { name: "Inclure au PDF", checked: false });
    expect((await stored(facade.id))?.isIncludedInReport).toBe(false);

    await settled("facade.jpg");
    await user.click(card("facade.jpg").getByRole("button", { name: "Descendre" }));
    await waitFor(() => expect(cards().map((item) => item.getAttribute("aria-label"))).toEqual(["cour.jpg", "facade.jpg"]));

    // "Retirer" asks first; no keeps the photo, yes removes its row and leaves its file.
    const question = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await user.click(card("cour.jpg").getByRole("button", { name: "Retirer" }));
    expect(question).toHaveBeenLastCalledWith("Supprimer cette photo ?");
    expect(await stored(cour.id)).not.toBeNull();
    await user.click(card("cour.jpg").getByRole("button", { name: "Retirer" }));
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(await stored(cour.id)).toBeNull();
    expect(existsSync(cour.localUri)).toBe(true);
  });

  it("shows a failed rotation, then purges the photo whose file is gone and cleans the orphan files", async () => {
    const kept = await makePhoto("kept.jpg");
    const lost = await makePhoto("lost.jpg");
    rmSync(lost.localUri);
    const orphan = t.env.writeAccountFile("photos/import-drop/oublie.jpg");
    const user = await renderGallery();
    await screen.findByText("1 fichier(s) manquant(s) détecté(s).");

    await user.click(card("lost.jpg").getByRole("button", { name: "Pivoter 90°" }));
    expect((await screen.findByRole("alert")).textContent).toContain(lost.localUri);
    expect((await stored(lost.id))?.localUri).toBe(lost.localUri);

    await user.click(screen.getByRole("button", { name: "Purger les références manquantes" }));
    expect((await screen.findByRole("status")).textContent).toBe("1 référence(s) manquante(s) supprimée(s).");
    expect(screen.queryByRole("alert")).toBeNull();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await waitFor(() => expect(screen.queryByText(/manquant\(s\) détecté\(s\)/)).toBeNull());
    // Both buttons read "…" until the list is read again; then the purge waits for a missing file.
    await waitFor(() => expect(screen.getByRole("button", { name: "Purger les références manquantes" }).hasAttribute("disabled")).toBe(true));

    await user.click(await screen.findByRole("button", { name: "Nettoyer fichiers orphelins" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("1 fichier(s) orphelin(s) supprimé(s)."));
    expect(existsSync(orphan)).toBe(false);
    expect(existsSync(kept.localUri)).toBe(true);
    await user.click(await screen.findByRole("button", { name: "Nettoyer fichiers orphelins" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Aucun fichier orphelin."));
  });

  it("shows the cloud storage line and refuses an import that does not fit", async () => {
    const user = await renderGallery({ storageQuota: { unlimited: false, quotaMb: 100, usedMb: 99.46, remainingMb: 0.54 } });
    expect(screen.getByText("Aucune photo.")).toBeTruthy();
    expect(screen.getByText("Stockage cloud : 99.5 / 100.0 Mo (reste 0.5 Mo)")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Annoter" })).toBeNull();

    const [large, small] = pictures({ "grande.jpg": 600_000, "petite.jpg": 2_000 });
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [large, small] });
    await user.click(screen.getByRole("button", { name: "Importer des photos" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Quota cloud insuffisant (0.5 Mo restants).");
    expect(await photosRepository.findByMeetingGeneral(t.meetingId)).toEqual([]);

    await harnessControl(harness, "dialog.script", { operation: "open", answer: [small] });
    await user.click(screen.getByRole("button", { name: "Importer des photos" }));
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stores no marks and no copy once every mark is removed in the editor, leaving the earlier copy on disk", async () => {
    const photo = await makePhoto("preau.jpg");
    const copy = t.env.writeAccountFile(`reports/annotations/projects/${t.projectId}/${photo.id}-annotated.jpg`);
    const marks = '{"version":1,"shapes":[{"id":"a","type":"arrow","x1":0.1,"y1":0.1,"x2":0.7,"y2":0.1},{"id":"b","type":"rect","x":0.4,"y":0.5,"w":0.4,"h":0.4,"label":"Fissure"}]}';
    await photosRepository.update(photo.id, { annotationsJson: marks, annotatedLocalUri: copy });
    const user = await renderGallery({ annotationProjectId: t.projectId });

    await user.click(card("preau.jpg").getByRole("button", { name: "Annoter" }));
    const editor = within(await screen.findByRole("dialog", { name: "Annoter la photo" }));
    const list = () => editor.getByRole("list", { name: "Annotations" });
    expect(within(list()).getAllByRole("button", { pressed: false }).map((mark) => mark.textContent)).toEqual(["Flèche 1", "Fissure"]);
    await user.click(within(list()).getByRole("button", { name: "Supprimer Fissure" }));
    // Nothing selected: "Supprimer" takes the last mark left.
    await user.click(editor.getByRole("button", { name: "Supprimer" }));
    expect(editor.queryByRole("list", { name: "Annotations" })).toBeNull();
    await user.click(editor.getByRole("button", { name: "Enregistrer" }));

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await stored(photo.id)).toMatchObject({ annotationsJson: null, annotatedLocalUri: null });
    expect(existsSync(copy)).toBe(true);
  });

  it("acts on the photo field where Enter is pressed, never submitting the form the gallery sits in", async () => {
    const photo = await makePhoto("preau.jpg");
    await photosRepository.update(photo.id, { annotationsJson: '{"version":1,"shapes":[{"id":"a","type":"arrow","x1":0.1,"y1":0.1,"x2":0.7,"y2":0.1}]}' });
    const submitted = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    const user = userEvent.setup();
    render(
      <form onSubmit={submitted}>
        <Host annotationProjectId={t.projectId} />
        <button type="submit">Mettre à jour</button>
      </form>,
    );
    await user.type(await screen.findByLabelText("Légende"), "Préau{Enter}");
    await screen.findByRole("listitem", { name: "Préau" });

    await user.click(card("Préau").getByRole("button", { name: "Annoter" }));
    const editor = within(await screen.findByRole("dialog", { name: "Annoter la photo" }));
    const list = () => within(editor.getByRole("list", { name: "Annotations" }));
    await user.click(list().getByRole("button", { name: "Flèche 1" }));
    await user.type(editor.getByLabelText("Libellé (optionnel)"), "Fissure{Enter}");
    await list().findByRole("button", { name: "Fissure" });
    await user.click(editor.getByRole("button", { name: "Texte" }));
    await user.type(editor.getByLabelText("Texte sur l'image"), "Ici{Enter}");
    await list().findByRole("button", { name: "Ici" });
    expect(editor.queryByLabelText("Texte sur l'image")).toBeNull();
    expect(submitted).not.toHaveBeenCalled();
  });

  it.each([
    ["an unlimited quota", { unlimited: true, quotaMb: 0, usedMb: 0, remainingMb: 0 }, null],
    ["a quota whose remainder is unknown", { unlimited: false, quotaMb: 100, usedMb: 100, remainingMb: null }, "Stockage cloud : 100.0 / 100.0 Mo"],
  ])("with %s checks nothing before the import", async (_case, storageQuota, line) => {
    const user = await renderGallery({ storageQuota, annotationProjectId: t.projectId });
    expect(screen.queryByText(/^Stockage cloud/)?.textContent ?? null).toBe(line);
    const [photo] = pictures({ "chantier.jpg": 2_000_000 });
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [photo] });
    await user.click(screen.getByRole("button", { name: "Importer des photos" }));
    await waitFor(() => expect(cards()).toHaveLength(1));
    // With the project of the annotated copies, a photo with a file can be annotated.
    expect(within(cards()[0]).getByRole("button", { name: "Annoter" })).toBeTruthy();
  });
});
