import { configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";

import type { OprLocation, OprParticipant } from "../../data/repositories/opr/oprRecords";
import { oprLocationsRepository, oprParticipantsRepository } from "../../data/repositories/opr/oprRepository";
import { useProjectEnvPerTest, type ProjectEnv } from "../../data/testing/repoTestEnv";
import { createOprSession } from "../sessionService";
import { OprParticipantsPanel } from "./OprParticipantsPanel";
import { createOprLocation, createOprParticipant } from "./participantService";

configure({ asyncUtilTimeout: 10_000 });

let ctx: ProjectEnv;
useProjectEnvPerTest((state) => (ctx = state));

/** The panel as the page holds it: the session's live participants and locations, read again after each change. */
function Host({ sessionId, initial }: { sessionId: string; initial: { participants: OprParticipant[]; locations: OprLocation[] } }) {
  const [data, setData] = useState(initial);
  return (
    <OprParticipantsPanel
      projectId={ctx.projectId}
      sessionId={sessionId}
      participants={data.participants}
      locations={data.locations}
      canEdit
      onChanged={async () => {
        const [participants, locations] = await Promise.all([oprParticipantsRepository.findBySessionId(sessionId), oprLocationsRepository.findBySessionId(sessionId)]);
        setData({ participants, locations });
      }}
    />
  );
}

async function renderSession(build: (sessionId: string) => Promise<void>) {
  const { id: sessionId } = await createOprSession({ projectId: ctx.projectId });
  await build(sessionId);
  const [participants, locations] = await Promise.all([oprParticipantsRepository.findBySessionId(sessionId), oprLocationsRepository.findBySessionId(sessionId)]);
  render(<Host sessionId={sessionId} initial={{ participants, locations }} />);
  return { user: userEvent.setup(), sessionId };
}

describe("the participants and locations panel", () => {
  it("loads a clicked participant into the form, saves its edit with trimmed contacts, and returns to adding", async () => {
    let id = "";
    const { user } = await renderSession(async (sessionId) => {
      id = (await createOprParticipant({ sessionId, name: "Bruno", role: "Chef", email: "b@x.fr", category: "moa" })).id;
    });
    const people = screen.getByRole("region", { name: "Participants" });
    await user.click(within(people).getByRole("button", { name: /Bruno/ }));
    const form = within(people).getByRole("form", { name: "Modifier le participant" });
    const field = (label: string) => within(form).getByLabelText(label) as HTMLInputElement;
    expect([field("Nom *").value, field("Catégorie").value, field("Présence").value, field("Rôle").value, field("E-mail").value]).toEqual(["Bruno", "moa", "unspecified", "Chef", "b@x.fr"]);
    await user.clear(field("Rôle"));
    await user.type(field("Rôle"), "  Directeur  ");
    await user.clear(field("E-mail"));
    await user.selectOptions(field("Présence"), "Présent");
    await user.click(within(form).getByRole("button", { name: "Enregistrer" }));
    await within(people).findByRole("form", { name: "Ajouter un participant" });
    expect(await oprParticipantsRepository.findById(id)).toMatchObject({ role: "Directeur", email: null, attendanceStatus: "present", roleSnapshot: "Chef" });
    expect(within(people).getByRole("button", { name: /Bruno/ }).textContent).toBe("BrunoMaîtrise d’ouvrage · PrésentDirecteur");

    await user.click(within(people).getByRole("button", { name: /Bruno/ }));
    await user.click(within(people).getByRole("button", { name: "Annuler" }));
    const adding = within(people).getByRole("form", { name: "Ajouter un participant" });
    expect((within(adding).getByLabelText("Nom *") as HTMLInputElement).value).toBe("");
    expect((within(adding).getByLabelText("Catégorie") as HTMLSelectElement).value).toBe("enterprise");
  });

  it("shows the failure of either form on the one error line under the locations, keeping what was typed", async () => {
    let stairs = "";
    const { user } = await renderSession(async (sessionId) => {
      await createOprLocation({ sessionId, code: "B2", name: "Hall" });
      stairs = (await createOprLocation({ sessionId, name: "Escalier" })).id;
    });
    const places = screen.getByRole("region", { name: "Localisations" });
    expect(within(places).getAllByRole("button", { name: /Hall|Escalier/ }).map((b) => b.textContent)).toEqual(["B2HallLocalisation simple", "LEscalierLocalisation simple"]);
    await user.click(within(places).getByRole("button", { name: /Escalier/ }));
    const form = within(places).getByRole("form", { name: "Modifier la localisation" });
    await user.clear(within(form).getByLabelText("Nom *"));
    await user.type(within(form).getByLabelText("Nom *"), "Hall");
    await user.click(within(form).getByRole("button", { name: "Enregistrer" }));
    expect((await within(places).findByRole("alert")).textContent).toMatch(/UNIQUE/);
    expect((within(form).getByLabelText("Nom *") as HTMLInputElement).value).toBe("Hall");
    expect((await oprLocationsRepository.findById(stairs))!.name).toBe("Escalier");

    const people = screen.getByRole("form", { name: "Ajouter un participant" });
    await user.type(within(people).getByLabelText("Nom *"), "   ");
    await user.click(within(people).getByRole("button", { name: "Enregistrer" }));
    await within(places).findByText("Le nom est obligatoire.");
    expect((within(people).getByLabelText("Nom *") as HTMLInputElement).value).toBe("   ");
  });
});
