import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { oprDeliveriesRepository } from "../../data/repositories/opr/oprDeliveryRecords";
import type { OprObservation, OprParticipant } from "../../data/repositories/opr/oprRecords";
import { oprDocumentsRepository, oprParticipantsRepository } from "../../data/repositories/opr/oprRepository";
import { useProjectEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { makeOprVersionFixture, sha256Hex } from "../testing/oprVersionFixture";
import { OprDocumentsPanel } from "./OprDocumentsPanel";
import { oprCompanyChoices } from "./useOprDocumentsPanel";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));
beforeEach(() => harnessControl(harness, "email.reset"));

const reservation = (companyId: string | null, companyNameSnapshot: string | null, displayOrder: number, sequence: number) =>
  ({ companyId, companyNameSnapshot, displayOrder, sequence }) as OprObservation;
const person = (companyId: string | null, category: OprParticipant["category"], name: string, companyNameSnapshot: string | null) =>
  ({ companyId, category, name, companyNameSnapshot }) as OprParticipant;

describe("company choices", () => {
  it("lists reservation companies in display order, then participants' (category, name); each once, a participant's naming wins", () => {
    const choices = oprCompanyChoices(
      [reservation("c2", null, 2, 5), reservation("c1", "Plomberie M.", 1, 9), reservation("c3", "Peinture", 3, 1), reservation(null, "Sans entreprise", 0, 1)],
      [person("c4", "moe", "Atelier Nord", null), person("c3", "enterprise", "Zoé", "Peinture Zoé"), person("c3", "enterprise", "Yann", null), person("c2", "moa", "Ville", "Ville de Lyon")],
    );
    expect(choices).toEqual([
      { id: "c1", name: "Plomberie M." },
      { id: "c2", name: "Ville de Lyon" },
      { id: "c3", name: "Yann" },
      { id: "c4", name: "Atelier Nord" },
    ]);
  });
});

describe("the documents panel", { timeout: 60_000 }, () => {
  async function setUp() {
    const fixture = await makeOprVersionFixture(env, projectId);
    const word = await oprDocumentsRepository.createVersion({
      documentId: fixture.document.id,
      versionNumber: 2,
      localUri: env.writeAccountFile("opr/v2/PV.PDF", "%PDF v2"),
      fileName: "PV.PDF",
      contentHash: sha256Hex("%PDF v2"),
      generatedAt: "2026-03-01T11:00:00.000Z",
    });
    const participants = [
      await oprParticipantsRepository.create({ sessionId: fixture.session.id, companyId: null, category: "moe", name: "Claire", email: "claire@ex.fr" } as Parameters<typeof oprParticipantsRepository.create>[0]),
      await oprParticipantsRepository.create({ sessionId: fixture.session.id, companyId: null, category: "moa", name: "Ville", email: null } as Parameters<typeof oprParticipantsRepository.create>[0]),
    ];
    render(<OprDocumentsPanel projectId={projectId} sessionId={fixture.session.id} observations={[]} participants={participants} canGenerate={false} />);
    await screen.findByRole("list", { name: fixture.document.title });
    return { ...fixture, word, participants };
  }

  it("keeps the reception proposal global; shows a capital .PDF as a PDF; only participants with an address as recipients", async () => {
    await setUp();
    const user = userEvent.setup();
    expect(screen.getByRole("button", { name: "Générer PDF + Word" })).toHaveProperty("disabled", true);
    await user.click(screen.getByRole("button", { name: "Entreprises" }));
    await user.click(screen.getByRole("button", { name: "Proposition de réception" }));
    expect(screen.getByText("La proposition de réception est toujours globale.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "PV de levée des réserves" }));
    expect(screen.getByRole("button", { name: "Global" }).getAttribute("aria-pressed")).toBe("true");
    const v2 = screen.getByRole("listitem", { name: "v2" });
    expect(v2.textContent).toMatch(/^v2 · PDF · \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}/);
    expect(within(v2).getByRole("button", { name: "Aperçu" })).toBeTruthy();
    expect(within(screen.getByRole("group", { name: "Destinataires participants" })).getAllByRole("button").map((b) => b.textContent)).toEqual(["Claire · claire@ex.fr"]);
    expect(screen.getByRole("button", { name: "Ville" })).toBeTruthy();
  });

  it("holds the sending while a declaration is awaited; a double click records one failure, listed with the time of preparation", async () => {
    const f = await setUp();
    const user = userEvent.setup();
    const send = screen.getByRole("button", { name: "Préparer / ouvrir le client mail" });
    expect(send).toHaveProperty("disabled", true);
    await user.click(within(screen.getByRole("listitem", { name: "v1" })).getByRole("button", { name: "Choisir pour l’email" }));
    await user.click(screen.getByRole("button", { name: "Claire · claire@ex.fr" }));
    await user.click(send);
    await screen.findByText("Confirmer manuellement le résultat");
    expect(within(screen.getByRole("group", { name: "Résultat de l’envoi" })).getByRole("status").textContent).toBe(
      "Client mail ouvert. PDF copié : collez-le en pièce jointe avec Ctrl+V dans le message.",
    );
    expect(send).toHaveProperty("disabled", true);
    await user.dblClick(screen.getByRole("button", { name: "Échec" }));
    await screen.findByText("Résultat de diffusion enregistré.");
    const [failed, ...others] = await oprDeliveriesRepository.findByDocumentVersionId(f.version.id);
    expect(others).toEqual([]);
    expect(failed).toMatchObject({ status: "failed", participantId: f.participants[0].id });
    const when = new Date(failed.preparedAt).toLocaleString("fr-FR");
    await waitFor(() => expect(within(screen.getByRole("listitem", { name: "v1" })).getByText(`Échec déclaré · claire@ex.fr · ${when}`)).toBeTruthy());
  });

  it("where neither the clipboard nor a file manager takes the version file, says so and where the file is", async () => {
    const f = await setUp();
    await harnessControl(harness, "email.script_clipboard_failure", { fail: true });
    await harnessControl(harness, "email.script_file_manager_failure", { error: "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur" });
    const user = userEvent.setup();
    await user.click(within(screen.getByRole("listitem", { name: "v1" })).getByRole("button", { name: "Choisir pour l’email" }));
    await user.click(screen.getByRole("button", { name: "Claire · claire@ex.fr" }));
    await user.click(screen.getByRole("button", { name: "Préparer / ouvrir le client mail" }));
    const box = await screen.findByRole("group", { name: "Résultat de l’envoi" });
    expect(within(box).getByRole("status").textContent!.split("\n")).toEqual([
      "Client mail ouvert. Joignez le PDF à la main (pièce jointe non auto).",
      "Impossible d'ouvrir le dossier du PDF : aucune application n'est définie pour ouvrir cet élément sur cet ordinateur",
      `Fichier à joindre : ${f.version.localUri}`,
    ]);
    expect(within(box).getByRole("button", { name: "Envoyé" })).toBeTruthy();
  });

  it("where the mail program takes attachments, hands it the version file and says so", async () => {
    const f = await setUp();
    await harnessControl(harness, "email.script_attachments", { accept: true });
    const user = userEvent.setup();
    await user.click(within(screen.getByRole("listitem", { name: "v1" })).getByRole("button", { name: "Choisir pour l’email" }));
    await user.click(screen.getByRole("button", { name: "Claire · claire@ex.fr" }));
    await user.click(screen.getByRole("button", { name: "Préparer / ouvrir le client mail" }));
    const box = await screen.findByRole("group", { name: "Résultat de l’envoi" });
    expect(within(box).getByRole("status").textContent).toBe("Client mail ouvert : fichier joint au message.");
    const handed = (await harnessControl(harness, "email.launched")) as { composed: string[][]; clipboard: unknown[]; opened: unknown[] };
    expect(handed.composed).toHaveLength(1);
    expect(handed.composed[0].slice(-2)).toEqual(["--attach", f.version.localUri]);
    expect([handed.clipboard, handed.opened]).toEqual([[], []]);
  });
});
