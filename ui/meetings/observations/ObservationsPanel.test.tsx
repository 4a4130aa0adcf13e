import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";

import type { Company } from "../../data/repositories/companiesRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import type { Observation } from "../../data/repositories/observationRecords";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { observationSubcategoriesRepository } from "../../data/repositories/observationSubcategoriesRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { publishSyncChange } from "../../data/sync/syncChanges";
import { makeCompany, makeObservation } from "../../data/testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { observationDraftKey } from "./observationDraft";
import { OBSERVATION_GONE_TEXT } from "./useObservationEditor";
import { ObservationsPanel } from "./ObservationsPanel";
import { useStubbedAiUsage } from "../../assist/testing/stubAiUsage";

// Every step goes through the harness's real services: give them time on a busy machine.
configure({ asyncUtilTimeout: 5000 });

let ctx: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((state) => (ctx = state));
useStubbedAiUsage();
afterEach(() => {
  // The panel's keys live on the window: unmount every panel, not only its markup.
  cleanup();
  window.localStorage.clear();
});

const draftKey = () => observationDraftKey(ctx.meetingId);

interface Setup {
  lots: Lot[];
  companies: Company[];
  mason: Company;
  roofer: Company;
  lot02: Lot;
  lot05: Lot;
}

/** A mason on lot 02, a roofer on lot 05. */
async function twoLots(): Promise<Setup> {
  const mason = await makeCompany("Maçonnerie Dupont", ctx.projectId);
  const roofer = await makeCompany("Couverture Leroy", ctx.projectId);
  const lot02 = await lotsRepository.create({ projectId: ctx.projectId, companyId: mason.id, number: "02", name: "Gros œuvre", displayOrder: 0 });
  const lot05 = await lotsRepository.create({ projectId: ctx.projectId, companyId: roofer.id, number: "05", name: "Couverture", displayOrder: 1 });
  return { lots: [lot02, lot05], companies: [roofer, mason], mason, roofer, lot02, lot05 };
}

/** The panel as the page holds it: the list is the page's, the signal its button. */
function Host({ setup, initial }: { setup: Setup; initial: Observation[] }) {
  const [observations, setObservations] = useState(initial);
  const [signal, setSignal] = useState(0);
  const [shown, setShown] = useState(true);
  const [syncRuns, setSyncRuns] = useState(0);
  return (
    <>
      <button type="button" onClick={() => setSyncRuns((n) => n + 1)}>
        Synchronisation terminée
      </button>
      <button type="button" onClick={() => setSignal((n) => n + 1)}>
        + Nouvelle observation
      </button>
      <button type="button" onClick={() => setShown((s) => !s)}>
        Quitter ou revenir
      </button>
      <p>{`Compteur : ${observations.length}`}</p>
      {shown ? (
        <ObservationsPanel
          projectId={ctx.projectId}
          meetingId={ctx.meetingId}
          lots={setup.lots}
          companies={setup.companies}
          observations={observations}
          createSignal={signal}
          onObservationsChange={setObservations}
          syncRevision={String(syncRuns)}
        />
      ) : null}
    </>
  );
}

async function renderPanel(setup: Setup) {
  const initial = await observationsRepository.findByMeetingId(ctx.meetingId);
  const user = userEvent.setup();
  render(<Host setup={setup} initial={initial} />);
  return user;
}

const editorToggle = () => screen.getByRole("button", { name: /^(Nouvelle observation|Modifier l'observation)/ });
const rawText = () => screen.getByLabelText("Texte brut *") as HTMLTextAreaElement;
const row = (text: string) => screen.getByRole("listitem", { name: text });
const group = (title: string) => screen.getByRole("article", { name: title });
const stored = () => observationsRepository.findByMeetingId(ctx.meetingId);

describe("ObservationsPanel", () => {
  it("says when there is no observation, and when the filters leave none", async () => {
    const setup = await twoLots();
    const user = await renderPanel(setup);
    expect(screen.getByText("Aucune observation")).toBeTruthy();
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Clôture", lotId: setup.lot02.id });
    await user.click(screen.getByRole("button", { name: "+ Nouvelle observation" }));
    await user.type(rawText(), "Nettoyage");
    await user.click(screen.getByRole("button", { name: "Ajouter l'observation" }));
    await waitFor(() => expect(screen.getByRole("article", { name: "Généralités" })).toBeTruthy());
    await user.selectOptions(screen.getByLabelText("Filtrer par lot"), "Généralités");
    await user.type(screen.getByLabelText("Rechercher une observation"), "zzz");
    expect(screen.getByText("Aucun résultat")).toBeTruthy();
    expect(screen.getByText("Modifiez les filtres de recherche.")).toBeTruthy();
  });

  it("writes a new observation in a lot: the lot fixes the company, Généralités empties company and subcategory", async () => {
    const setup = await twoLots();
    const user = await renderPanel(setup);
    await user.click(editorToggle());
    expect(screen.getByText("Observation en généralités (hors lot et hors entreprise).")).toBeTruthy();
    const company = screen.getByLabelText("Entreprise") as HTMLSelectElement;

    await user.click(within(screen.getByRole("group", { name: "Lots du chantier" })).getByRole("button", { name: /^05 - Couverture/ }));
    expect(screen.getByText("Lot sélectionné — entreprise : Couverture Leroy")).toBeTruthy();
    expect([company.value, company.disabled]).toEqual([setup.roofer.id, true]);
    await user.type(screen.getByLabelText("Nouvelle sous-catégorie"), "Toiture{Enter}");
    await waitFor(() => expect((screen.getByLabelText("Sous-catégorie") as HTMLSelectElement).selectedOptions[0].textContent).toBe("Toiture"));

    await user.click(within(screen.getByRole("group", { name: "Lots du chantier" })).getByRole("button", { name: /^Généralités/ }));
    expect([company.value, company.disabled, (screen.getByLabelText("Sous-catégorie") as HTMLSelectElement).value]).toEqual(["", false, ""]);
    expect(within(screen.getByLabelText("Sous-catégorie")).queryByText("Toiture")).toBeNull();

    await user.click(within(screen.getByRole("group", { name: "Lots du chantier" })).getByRole("button", { name: /^05 - Couverture/ }));
    await user.selectOptions(screen.getByLabelText("Sous-catégorie"), "Toiture");
    await user.type(rawText(), "  Tuiles cassées  ");
    await user.selectOptions(screen.getByLabelText("Statut"), "Réalisé");
    await user.selectOptions(screen.getByLabelText("Priorité"), "Urgente");
    await user.click(screen.getByRole("button", { name: "Ajouter l'observation" }));
    await waitFor(() => expect(screen.getByText(/^Compteur/).textContent).toBe("Compteur : 1"));
    const [created] = await stored();
    expect(created).toMatchObject({ rawText: "Tuiles cassées", lotId: setup.lot05.id, companyId: setup.roofer.id, status: "done", priority: "normal", markedDoneAtMeetingId: ctx.meetingId });
    expect(editorToggle().getAttribute("aria-expanded")).toBe("false");
    expect(window.localStorage.getItem(draftKey())).toBeNull();
    // The lot's group opens as the only one, its subcategory as the first of the first group.
    expect(within(group("05 - Couverture")).getByRole("button", { name: /^Toiture/ }).getAttribute("aria-expanded")).toBe("true");
    expect(row("Tuiles cassées")).toBeTruthy();
  });

  it("keeps the draft 700 ms after the last change, restores it when the panel comes back, and forgets it on « Annuler »", async () => {
    const setup = await twoLots();
    const user = await renderPanel(setup);
    await user.click(editorToggle());
    await user.type(rawText(), "F");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(JSON.parse(window.localStorage.getItem(draftKey())!).rawText).toBe("F");
    expect(screen.getByText("Brouillon enregistré localement")).toBeTruthy();

    // Leaving right after a change cancels its write.
    fireEvent.change(rawText(), { target: { value: "Fissure" } });
    await user.click(screen.getByRole("button", { name: "Quitter ou revenir" }));
    await new Promise((resolve) => setTimeout(resolve, 900));
    expect(JSON.parse(window.localStorage.getItem(draftKey())!).rawText).toBe("F");

    await user.click(screen.getByRole("button", { name: "Quitter ou revenir" }));
    expect(editorToggle().getAttribute("aria-expanded")).toBe("false");
    expect(screen.getByText("Brouillon local restauré")).toBeTruthy();
    expect(rawText().value).toBe("F");
    await new Promise((resolve) => setTimeout(resolve, 900));
    expect(screen.getByText("Brouillon local restauré")).toBeTruthy();

    await user.click(editorToggle());
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(window.localStorage.getItem(draftKey())).toBeNull();
    expect(rawText().value).toBe("");
    expect(screen.getByText("Ajouter ou modifier une observation")).toBeTruthy();
  });

  it("restores a draft holding only an id as the edit of that observation, and saving updates it", async () => {
    const setup = await twoLots();
    const o = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Ancien texte" });
    window.localStorage.setItem(draftKey(), JSON.stringify({ id: o.id, rawText: "Texte repris" }));
    await renderPanel(setup);
    expect(editorToggle().textContent).toContain("Modifier l'observation");
    expect(row("Ancien texte").getAttribute("aria-current")).toBe("true");
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await waitFor(() => expect(screen.queryByRole("listitem", { name: "Texte repris" })).toBeTruthy());
    expect((await stored()).map((x) => [x.id, x.rawText])).toEqual([[o.id, "Texte repris"]]);
  });

  it("saving an observation deleted meanwhile by a synchronisation says so and keeps the text and its draft", async () => {
    const setup = await twoLots();
    const o = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Joint de dilatation" });
    const user = await renderPanel(setup);
    await user.click(within(row("Joint de dilatation")).getByRole("button", { name: "Éditer" }));
    await user.clear(rawText());
    await user.type(rawText(), "Joint de dilatation à reprendre au R+2");
    await waitFor(() => expect(JSON.parse(window.localStorage.getItem(draftKey()) ?? "{}").rawText).toBe("Joint de dilatation à reprendre au R+2"));
    // A pull applies the deletion made on another computer: a cloud write, not a user change.
    await ctx.env.db.runAsync("UPDATE observations SET deleted_at = ?, updated_at = ? WHERE id = ?;", ["2026-06-03T10:00:00.000Z", "2026-06-03T10:00:00.000Z", o.id]);

    await user.click(screen.getByRole("button", { name: "Mettre à jour" }));
    expect((await screen.findByRole("alert")).textContent).toBe(OBSERVATION_GONE_TEXT);
    expect(rawText().value).toBe("Joint de dilatation à reprendre au R+2");
    expect(editorToggle().getAttribute("aria-expanded")).toBe("true");
    expect(JSON.parse(window.localStorage.getItem(draftKey())!)).toMatchObject({ id: o.id, rawText: "Joint de dilatation à reprendre au R+2" });
    expect(await observationsRepository.findById(o.id)).toBeNull();
  });

  it("Ctrl+S with the editor folded and nothing typed shows the required text; Ctrl+N and the page's signal start afresh; Escape resets", async () => {
    const setup = await twoLots();
    const user = await renderPanel(setup);
    const ctrlS = new KeyboardEvent("keydown", { key: "S", ctrlKey: true, cancelable: true });
    act(() => void window.dispatchEvent(ctrlS));
    expect(ctrlS.defaultPrevented).toBe(true);
    expect((await screen.findByRole("alert")).textContent).toBe("Le texte brut est obligatoire.");
    expect(await stored()).toEqual([]);

    await user.type(rawText(), "Brouillon");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(rawText().value).toBe("");
    expect(editorToggle().getAttribute("aria-expanded")).toBe("false");

    await user.click(screen.getByRole("button", { name: "+ Nouvelle observation" }));
    expect(editorToggle().getAttribute("aria-expanded")).toBe("true");
    await user.type(rawText(), "Un");
    await user.click(screen.getByRole("button", { name: "+ Nouvelle observation" }));
    expect(rawText().value).toBe("");
    await user.type(rawText(), "Deux");
    fireEvent.keyDown(window, { key: "n", metaKey: true });
    expect([rawText().value, editorToggle().getAttribute("aria-expanded")]).toEqual(["", "true"]);

    // Ctrl+Enter saves outside a field only.
    await user.type(rawText(), "Trois");
    fireEvent.keyDown(rawText(), { key: "Enter", ctrlKey: true });
    expect(await stored()).toEqual([]);
    fireEvent.keyDown(document.body, { key: "Enter", ctrlKey: true });
    await waitFor(async () => expect((await stored()).map((o) => o.rawText)).toEqual(["Trois"]));
  });

  it("moves within a lot and subcategory only, by the arrows and by Alt+arrows in the editor", async () => {
    const setup = await twoLots();
    const a = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "A", lotId: setup.lot02.id });
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Autre lot", lotId: setup.lot05.id });
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "B", lotId: setup.lot02.id });
    const user = await renderPanel(setup);
    const up = (text: string) => within(row(text)).getByRole("button", { name: "Monter (Alt+↑ si en édition)" }) as HTMLButtonElement;
    const down = (text: string) => within(row(text)).getByRole("button", { name: "Descendre (Alt+↓ si en édition)" }) as HTMLButtonElement;
    expect([up("A").disabled, down("A").disabled, up("B").disabled, down("B").disabled]).toEqual([true, false, false, true]);
    await user.click(down("A"));
    await waitFor(() => expect(within(group("02 - Gros œuvre")).getAllByRole("listitem").map((li) => li.getAttribute("aria-label"))).toEqual(["B", "A"]));

    await user.click(within(row("A")).getByRole("button", { name: "Éditer" }));
    expect(rawText().value).toBe("A");
    fireEvent.keyDown(rawText(), { key: "ArrowUp", altKey: true });
    await waitFor(() => expect(within(group("02 - Gros œuvre")).getAllByRole("listitem").map((li) => li.getAttribute("aria-label"))).toEqual(["A", "B"]));
    expect((await stored()).filter((o) => o.lotId === setup.lot02.id).map((o) => [o.rawText, o.displayOrder])).toEqual([
      ["A", 0],
      ["B", 1],
    ]);
    expect(a.id).toBe((await stored())[0].id);
  });

  it("changes a status through the picker, and the current status only closes it", async () => {
    const setup = await twoLots();
    await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Garde-corps", priority: "blocking" });
    const user = await renderPanel(setup);
    await user.click(within(row("Garde-corps")).getByRole("button", { name: "Éditer" }));
    await user.click(within(row("Garde-corps")).getByRole("button", { name: "Modifier le statut : À faire" }));
    ctx.env.mutations.length = 0;
    await user.click(within(screen.getByRole("dialog", { name: "Statut de l'observation" })).getByRole("button", { name: "À faire · actuel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(ctx.env.mutations).toEqual([]);

    await user.click(within(row("Garde-corps")).getByRole("button", { name: "Modifier le statut : À faire" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Réalisé" }));
    await waitFor(() => expect(within(row("Garde-corps")).getByRole("button", { name: "Modifier le statut : Réalisé" })).toBeTruthy());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect((screen.getByLabelText("Statut") as HTMLSelectElement).value).toBe("done");
    expect((await stored())[0]).toMatchObject({ status: "done", priority: "normal" });
  });

  it("duplicates into two lots without photos or subcategory, each with its lot's company, and deletes after the question", async () => {
    const setup = await twoLots();
    const subcategory = await observationSubcategoriesRepository.create({ projectId: ctx.projectId, lotId: null, name: "Sécurité" });
    const source = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Baliser la zone", subcategoryId: subcategory.id, status: "in_progress", priority: "urgent", dueDate: "2026-02-01" });
    const user = await renderPanel(setup);
    // Once the subcategories are read, the observation sits in its subcategory.
    await screen.findByRole("button", { name: /^Sécurité/ });
    await user.click(within(row("Baliser la zone")).getByRole("button", { name: "Dupliquer" }));
    const dialog = screen.getByRole("dialog", { name: "Dupliquer vers quels lots ?" });
    await user.click(within(dialog).getByLabelText("05 - Couverture"));
    await user.click(within(dialog).getByLabelText("02 - Gros œuvre"));
    await user.click(within(dialog).getByRole("button", { name: "Dupliquer (2)" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const copies = (await stored()).filter((o) => o.id !== source.id);
    expect(copies.map((o) => [o.lotId, o.companyId, o.subcategoryId, o.rawText, o.status, o.priority, o.dueDate, o.carriedFromObservationId])).toEqual([
      [setup.lot05.id, setup.roofer.id, null, "Baliser la zone", "in_progress", "urgent", "2026-02-01", null],
      [setup.lot02.id, setup.mason.id, null, "Baliser la zone", "in_progress", "urgent", "2026-02-01", null],
    ]);
    expect(screen.getByText(/^Compteur/).textContent).toBe("Compteur : 3");

    await user.click(within(row("Baliser la zone")).getByRole("button", { name: "Éditer" }));
    await user.click(within(row("Baliser la zone")).getByRole("button", { name: "Supprimer" }));
    const question = screen.getByRole("dialog", { name: "Supprimer l'observation" });
    expect(within(question).getByText("Suppression logique : l'observation sera retirée de la réunion et synchronisée.")).toBeTruthy();
    await user.click(within(question).getByRole("button", { name: "Supprimer" }));
    await waitFor(() => expect(screen.getByText(/^Compteur/).textContent).toBe("Compteur : 2"));
    expect(editorToggle().textContent).toContain("Nouvelle observation");
    expect(rawText().value).toBe("");
  });
});

describe("photos of a new observation", () => {
  /** Files of the user's own, picked through the scripted image dialog. */
  function pictures(...names: string[]): string[] {
    const folder = join(harness.home, "Pictures", `${process.pid}-${Math.random().toString(36).slice(2)}`);
    mkdirSync(folder, { recursive: true });
    return names.map((name) => {
      const path = join(folder, name);
      if (name !== "absente.jpg") writeFileSync(path, `octets de ${name}`);
      return path;
    });
  }
  const observationFolder = (id: string) => join(ctx.env.root, "photos", "observations", id);

  it("waits in the form, then both files go into the new observation's folder", async () => {
    const setup = await twoLots();
    const user = await renderPanel(setup);
    await user.click(screen.getByRole("button", { name: "+ Nouvelle observation" }));
    expect(screen.getByText("Aucune photo prête à joindre.")).toBeTruthy();
    const [facade, cour] = pictures("facade.jpg", "cour.jpg");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [facade, cour] });
    await user.click(screen.getByRole("button", { name: "Joindre des photos" }));
    await waitFor(() => expect(within(screen.getByRole("list", { name: "Photos à joindre" })).getAllByRole("listitem")).toHaveLength(2));
    // Picking the same file again keeps one entry.
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [cour] });
    await user.click(screen.getByRole("button", { name: "Joindre des photos" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Joindre des photos" }).hasAttribute("disabled")).toBe(false));
    expect(within(screen.getByRole("list", { name: "Photos à joindre" })).getAllByRole("listitem")).toHaveLength(2);

    await user.type(rawText(), "Façade fissurée");
    await user.click(screen.getByRole("button", { name: "Ajouter l'observation" }));
    await waitFor(() => expect(screen.getByText("Compteur : 1")).toBeTruthy());
    const [created] = await stored();
    expect(readdirSync(observationFolder(created.id))).toHaveLength(2);
    expect(await photosRepository.findByObservationId(created.id)).toHaveLength(2);
    expect(screen.getByText("Aucune photo prête à joindre.")).toBeTruthy();
  });

  it("after a failed import keeps the new observation and what is left, so saving again adds no second one", async () => {
    const setup = await twoLots();
    const user = await renderPanel(setup);
    await user.click(screen.getByRole("button", { name: "+ Nouvelle observation" }));
    const [present, missing, last] = pictures("present.jpg", "absente.jpg", "dernier.jpg");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [present, missing, last] });
    await user.click(screen.getByRole("button", { name: "Joindre des photos" }));
    await waitFor(() => expect(within(screen.getByRole("list", { name: "Photos à joindre" })).getAllByRole("listitem")).toHaveLength(3));
    await user.type(rawText(), "Garde-corps");
    await user.click(screen.getByRole("button", { name: "Ajouter l'observation" }));
    await screen.findByRole("alert");
    const [created] = await stored();
    expect(existsSync(observationFolder(created.id))).toBe(true);
    expect(screen.getByRole("button", { name: "Mettre à jour" })).toBeTruthy();
    const waiting = within(screen.getByRole("list", { name: "Photos à joindre" }));
    expect(waiting.getAllByRole("listitem")).toHaveLength(2);

    await user.click(waiting.getByRole("button", { name: "Retirer absente.jpg" }));
    await user.click(screen.getByRole("button", { name: "Mettre à jour" }));
    await waitFor(() => expect(screen.queryAllByRole("alert").map((line) => line.textContent)).toEqual([]));
    await waitFor(() => expect(editorToggle().textContent).toMatch(/^Nouvelle observation/));
    expect(await stored()).toHaveLength(1);
    expect(readdirSync(observationFolder(created.id))).toHaveLength(2);
  });
});

describe("photos of a saved observation", () => {
  it("are read again when the synchronisation brings changed data or ends a run", async () => {
    const setup = await twoLots();
    const observation = await makeObservation(ctx.projectId, ctx.meetingId, { rawText: "Enduit du préau" });
    const user = await renderPanel(setup);
    await user.click(within(row("Enduit du préau")).getByRole("button", { name: "Éditer" }));
    await screen.findByText("Aucune photo jointe.");
    const pulled = (name: string) =>
      photosRepository.create({ projectId: ctx.projectId, meetingId: ctx.meetingId, observationId: observation.id, localUri: ctx.env.writeAccountFile(`sync/photos/${name}`), fileName: name, isIncludedInReport: true });

    await pulled("nord.jpg");
    act(() => publishSyncChange({ dataChanged: true }));
    await waitFor(() => expect(within(screen.getByRole("list", { name: "Photos" })).getAllByRole("listitem")).toHaveLength(1));

    await pulled("sud.jpg");
    await user.click(screen.getByRole("button", { name: "Synchronisation terminée" }));
    await waitFor(() => expect(within(screen.getByRole("list", { name: "Photos" })).getAllByRole("listitem")).toHaveLength(2));
  });
});
