import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { oprSignaturesRepository } from "../../data/repositories/opr/oprDeliveryRecords";
import type { OprParticipant } from "../../data/repositories/opr/oprRecords";
import { oprParticipantsRepository } from "../../data/repositories/opr/oprRepository";
import { makeCompany } from "../../data/testing/repoFixtures";
import { useProjectEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { makeOprVersionFixture } from "../testing/oprVersionFixture";
import { OprSignaturesPanel } from "./OprSignaturesPanel";

let env: RepoTestEnv;
let projectId: string;
useProjectEnvPerTest((opened) => ({ env, projectId } = opened));

async function setUp() {
  const [plumber, builder] = [await makeCompany("Plomberie Martin", projectId), await makeCompany("Bâtiment Sud", projectId)];
  const fixture = await makeOprVersionFixture(env, projectId, { scope: "company", companyId: builder.id, title: "PV — Bâtiment Sud" });
  const participant = await oprParticipantsRepository.create({
    sessionId: fixture.session.id,
    companyId: plumber.id,
    category: "enterprise",
    name: "Paul Martin",
    role: "Plombier",
    email: null,
    roleSnapshot: "Chef d’équipe",
    companyNameSnapshot: "Plomberie Martin",
  } as Parameters<typeof oprParticipantsRepository.create>[0]);
  const onChanged = vi.fn();
  render(
    <OprSignaturesPanel
      projectId={projectId}
      sessionId={fixture.session.id}
      groups={[{ document: fixture.document, versions: [fixture.version] }]}
      participants={[participant as OprParticipant]}
      onChanged={onChanged}
    />,
  );
  return { ...fixture, participant, plumber, builder, onChanged };
}

const save = () => userEvent.click(screen.getByRole("button", { name: "Enregistrer la trace immuable" }));
const alertText = () => screen.findByRole("alert").then((line) => line.textContent);

describe("the signatures panel", { timeout: 60_000 }, () => {
  it("asks for a version first, then for a stroke; a participant chosen as signer fills the three fields", async () => {
    const f = await setUp();
    const user = userEvent.setup();
    expect(screen.getByText("signature manuscrite simple, non qualifiée eIDAS")).toBeTruthy();
    await save();
    expect(await alertText()).toBe("Sélectionnez une version exacte.");
    await user.click(screen.getByRole("button", { name: `PV — Bâtiment Sud · v1 · ${f.version.fileName}` }));
    await user.click(screen.getByRole("button", { name: "Paul Martin" }));
    expect([screen.getByLabelText("Nom du signataire"), screen.getByLabelText("Rôle"), screen.getByLabelText("Société")].map((field) => (field as HTMLInputElement).value)).toEqual([
      "Paul Martin",
      "Chef d’équipe",
      "Plomberie Martin",
    ]);
    await save();
    await waitFor(async () => expect(await alertText()).toBe("Tracez la signature."));
    expect(screen.getByRole("button", { name: "Enregistrer la trace immuable" })).toHaveProperty("disabled", false);
  });

  it("an import without image is refused, a blank signer first; the dialog closed without a choice forgets the pick", async () => {
    const f = await setUp();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: new RegExp(`· v1 · ${f.version.fileName}$`) }));
    await user.click(screen.getByRole("button", { name: "Importer" }));
    await save();
    await waitFor(async () => expect(await alertText()).toBe("Le nom du signataire est obligatoire."));
    await user.type(screen.getByLabelText("Nom du signataire"), "Jean Dupont");
    await save();
    await waitFor(async () => expect(await alertText()).toBe("La preuve PNG est introuvable."));
    await harnessControl(harness, "dialog.script", { operation: "open", answer: "/tmp/signature.png" });
    await user.click(screen.getByRole("button", { name: "Choisir une image" }));
    await screen.findByRole("button", { name: "Image sélectionnée" });
    await harnessControl(harness, "dialog.script", { operation: "open", answer: null });
    await user.click(screen.getByRole("button", { name: "Image sélectionnée" }));
    await screen.findByRole("button", { name: "Choisir une image" });
    expect(await oprSignaturesRepository.findByDocumentVersionId(f.version.id)).toEqual([]);
  });

  it("a name typed after choosing a participant unlinks it; an absence is recorded and listed", async () => {
    const f = await setUp();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: new RegExp(`· v1 · ${f.version.fileName}$`) }));
    await user.click(screen.getByRole("button", { name: "Paul Martin" }));
    await user.type(screen.getByLabelText("Nom du signataire"), " fils");
    await user.clear(screen.getByLabelText("Rôle"));
    await user.click(screen.getByRole("button", { name: "Absent" }));
    await save();
    const history = await screen.findByRole("list", { name: "Historique des signatures" });
    expect(within(history).getByText("PV — Bâtiment Sud · v1 · Absent")).toBeTruthy();
    expect(within(history).getByText("Paul Martin fils · Rôle non renseigné · Plomberie Martin")).toBeTruthy();
    const [stored] = await oprSignaturesRepository.findByDocumentVersionId(f.version.id);
    expect(stored).toMatchObject({ kind: "absent", participantId: null, companyId: f.builder.id, actorName: "Paul Martin fils", actorRole: null, actorCompany: "Plomberie Martin" });
    expect(f.onChanged).toHaveBeenCalledTimes(1);
    expect((screen.getByLabelText("Nom du signataire") as HTMLInputElement).value).toBe("Paul Martin fils");
  });
});
