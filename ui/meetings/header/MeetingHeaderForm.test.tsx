import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";

import { unbindAccountDb } from "../../data/account/accountDb";
import { meetingsRepository, type Meeting } from "../../data/repositories/meetingsRepository";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { MeetingHeaderForm } from "./MeetingHeaderForm";

// Every step goes through the harness's real services: give them time on a busy machine.
configure({ asyncUtilTimeout: 5000 });

let ctx: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((state) => (ctx = state));

/** The form as the page holds it: it replaces the record and folds after a save. */
function Page({ initial }: { initial: Meeting }) {
  const [meeting, setMeeting] = useState(initial);
  const [expanded, setExpanded] = useState(false);
  return (
    <>
      <MeetingHeaderForm
        meeting={meeting}
        expanded={expanded}
        onToggle={() => setExpanded((e) => !e)}
        onSaved={(saved) => {
          setMeeting(saved);
          setExpanded(false);
        }}
      />
      <button type="button" onClick={() => setMeeting({ ...meeting, attendanceReviewedAt: "2026-01-05T10:00:00.000Z" })}>
        Valider ailleurs
      </button>
    </>
  );
}

async function open(over: Partial<Meeting> = {}) {
  const user = userEvent.setup();
  const stored = await meetingsRepository.update(ctx.meetingId, { title: "Réunion de chantier", nextMeetingDate: "2026-01-12", nextMeetingTime: "09:30", ...over });
  ctx.env.mutations.length = 0;
  render(<Page initial={stored!} />);
  const card = screen.getByRole("region", { name: "Informations du compte rendu" });
  return { user, card };
}

async function edit(user: ReturnType<typeof userEvent.setup>, label: string, value: string) {
  const field = screen.getByLabelText(label);
  await user.clear(field);
  if (value) await user.type(field, value);
}

describe("MeetingHeaderForm", () => {
  it("sums the meeting up when folded", async () => {
    const { card } = await open();
    expect(within(card).getByText("CR n°1").tagName).toBe("STRONG");
    expect(within(card).getByText("CR n°1").parentElement!.textContent).toBe("CR n°1 — 2026-01-05");
    expect(within(card).getByText("Réunion de chantier")).toBeTruthy();
    expect(within(card).getByText("Prochaine réunion : 2026-01-12 à 09:30")).toBeTruthy();
    expect(within(card).getByRole("button", { name: "Modifier" }).getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("saves the edited header, folds, and shows what was stored", async () => {
    const { user, card } = await open();
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    expect(within(card).getByRole("button", { name: "Replier" }).getAttribute("aria-expanded")).toBe("true");
    expect((screen.getByLabelText("Numéro") as HTMLInputElement).value).toBe("1");
    expect((screen.getByLabelText("Date *") as HTMLInputElement).value).toBe("2026-01-05");
    expect(within(screen.getByLabelText("Statut")).getAllByRole("option").map((o) => o.textContent)).toEqual(["Brouillon", "Validé", "PDF généré", "Envoyé", "Archivé"]);

    await edit(user, "Numéro", " 7.9");
    await edit(user, "Titre", "  Visite de fin de gros œuvre  ");
    await edit(user, "Prochaine réunion (heure)", "");
    await user.selectOptions(screen.getByLabelText("Statut"), "Validé");
    await user.click(screen.getByRole("button", { name: "Enregistrer le CR" }));

    await waitFor(() => expect(within(card).getByRole("button", { name: "Modifier" })).toBeTruthy());
    expect(within(card).getByText("CR n°7").parentElement!.textContent).toBe("CR n°7 — 2026-01-05");
    expect(within(card).getByText("Visite de fin de gros œuvre")).toBeTruthy();
    expect(within(card).getByText("Prochaine réunion : 2026-01-12")).toBeTruthy();
    const stored = await meetingsRepository.findById(ctx.meetingId);
    expect(stored).toMatchObject({ number: 7, title: "Visite de fin de gros œuvre", nextMeetingDate: "2026-01-12", nextMeetingTime: null, status: "validated" });
    expect(ctx.env.mutations).toEqual([`meeting ${ctx.meetingId} upsert`]);

    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    expect((screen.getByLabelText("Numéro") as HTMLInputElement).value).toBe("7");
    expect((screen.getByLabelText("Titre") as HTMLInputElement).value).toBe("Visite de fin de gros œuvre");
  });

  it("shows the stored values again after a save that changed nothing", async () => {
    const { user, card } = await open();
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    await edit(user, "Numéro", "1b");
    await edit(user, "Titre", "  Réunion de chantier ");
    await user.click(screen.getByRole("button", { name: "Enregistrer le CR" }));
    await waitFor(() => expect(within(card).getByRole("button", { name: "Modifier" })).toBeTruthy());
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    expect((screen.getByLabelText("Numéro") as HTMLInputElement).value).toBe("1");
    expect((screen.getByLabelText("Titre") as HTMLInputElement).value).toBe("Réunion de chantier");
  });

  it.each([["0"], ["-3"], ["abc"]])("refuses the number %j and writes nothing", async (number) => {
    const { user, card } = await open();
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    await edit(user, "Numéro", number);
    await user.click(screen.getByRole("button", { name: "Enregistrer le CR" }));
    expect(screen.getByRole("alert").textContent).toBe("Numéro de CR invalide.");
    expect(ctx.env.mutations).toEqual([]);
  });

  it("requires the date, stores a blank title as none, and keeps typed values when cancelled", async () => {
    const { user, card } = await open();
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    await edit(user, "Date *", "");
    await edit(user, "Titre", "   ");
    await user.click(screen.getByRole("button", { name: "Enregistrer le CR" }));
    expect(screen.getByRole("alert").textContent).toBe("La date de réunion est obligatoire.");

    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(screen.queryByLabelText("Titre")).toBeNull();
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    expect((screen.getByLabelText("Titre") as HTMLInputElement).value).toBe("   ");
    await edit(user, "Date *", "2026-01-06");
    await user.click(screen.getByRole("button", { name: "Enregistrer le CR" }));
    await waitFor(() => expect(within(card).getByText("CR n°1").parentElement!.textContent).toBe("CR n°1 — 2026-01-06"));
    expect((await meetingsRepository.findById(ctx.meetingId))!.title).toBeNull();
  });

  it("keeps what is typed when the record changes elsewhere", async () => {
    const { user, card } = await open();
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    await edit(user, "Titre", "Titre en cours de saisie");
    await user.click(screen.getByRole("button", { name: "Valider ailleurs" }));
    expect((screen.getByLabelText("Titre") as HTMLInputElement).value).toBe("Titre en cours de saisie");
  });

  it("stays open with its values and tells why when the save fails", async () => {
    const { user, card } = await open();
    await user.click(within(card).getByRole("button", { name: "Modifier" }));
    await edit(user, "Titre", "Nouveau titre");
    await unbindAccountDb();
    await user.click(screen.getByRole("button", { name: "Enregistrer le CR" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Aucun compte connecté : la base SQLite locale n'est pas disponible.");
    expect((screen.getByLabelText("Titre") as HTMLInputElement).value).toBe("Nouveau titre");
    expect(screen.getByRole("button", { name: "Enregistrer le CR" }).hasAttribute("disabled")).toBe(false);
  });
});
