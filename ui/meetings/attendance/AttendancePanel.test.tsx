import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";

import type { Company } from "../../data/repositories/companiesRepository";
import type { ConvocationStatus, MeetingAttendee, PresenceStatus } from "../../data/repositories/meetingRecords";
import { companyInput } from "../../data/testing/repoFixtures";
import { AttendancePanel, type SaveAttendance } from "./AttendancePanel";

function company(id: string, name: string, over: Partial<Company> = {}): Company {
  return { id, ...companyInput(name, { projectId: "p1" }), createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt: null, ...over };
}

function row(companyId: string, presenceStatus: PresenceStatus, currentMeetingConvocation: ConvocationStatus, nextMeetingConvocation: ConvocationStatus | null = null): MeetingAttendee {
  return {
    id: `row-${companyId}`,
    meetingId: "m1",
    companyId,
    name: companyId,
    role: null,
    email: null,
    phone: null,
    presenceStatus,
    currentMeetingConvocation,
    nextMeetingConvocation,
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    deletedAt: null,
  };
}

const MASON = company("mason", "Maçonnerie Dupont", { contactName: "Jean Dupont", email: "jean@dupont.fr", phone: "04 72 00 00 00" });
const ROOFER = company("roofer", "couverture Leroy", { email: "contact@leroy.fr" });
const PLUMBER = company("plumber", "  ", {});

/**
 * The panel as the page drives it: a save marks the company busy until the
 * test settles it, then applies the values (or not) to the rows.
 */
function Harness({ initial, companies = [MASON, ROOFER, PLUMBER] }: { initial: MeetingAttendee[]; companies?: Company[] }) {
  const [rows, setRows] = useState(initial);
  const [busy, setBusy] = useState<string | null>(null);
  const save: SaveAttendance = async (companyId, attendeeId, presence, current, next) => {
    calls.push([companyId, attendeeId, presence, current, next]);
    setBusy(companyId);
    const outcome = await new Promise<string | null>((resolve) => (settle = resolve));
    if (outcome === null) setRows((list) => list.map((r) => (r.id === attendeeId ? { ...r, presenceStatus: presence, currentMeetingConvocation: current, nextMeetingConvocation: next } : r)));
    setBusy(null);
    return outcome;
  };
  return <AttendancePanel companies={companies} attendeesByCompanyId={new Map(rows.map((r) => [r.companyId!, r]))} busyCompanyId={busy} onSaveAttendance={save} />;
}

let calls: unknown[][] = [];
let settle: (outcome: string | null) => void = () => undefined;

function setup(initial: MeetingAttendee[], companies?: Company[]) {
  calls = [];
  const user = userEvent.setup();
  render(<Harness initial={initial} companies={companies} />);
  return user;
}

const card = (name: string) => screen.getByRole("article", { name });
const group = (scope: HTMLElement, label: string) => within(scope).getByRole("group", { name: label });
const chipLabels = (scope: HTMLElement, label: string) => within(group(scope, label)).getAllByRole("button").map((b) => `${b.textContent}${b.getAttribute("aria-pressed") === "true" ? " *" : ""}`);

async function settleWith(outcome: string | null) {
  await act(async () => settle(outcome));
}

describe("AttendancePanel", () => {
  it("says so when the project has no company", () => {
    setup([], []);
    expect(screen.getByText("Aucune entreprise sur ce chantier. Ajoutez des entreprises pour enregistrer les présences.")).toBeTruthy();
  });

  it("sums up the rows and shows one card per company in the given order", () => {
    setup([row("mason", "present", "summoned"), row("roofer", "absent", "not_summoned", "summoned")]);
    expect(within(screen.getByRole("group", { name: "Synthèse des présences" })).getAllByText(/./).map((p) => p.textContent)).toEqual([
      "1 présents",
      "0 absents",
      "0 excusés",
      "1 non convoqués",
      "1 convoqués",
    ]);
    expect(screen.getAllByRole("article").map((a) => a.getAttribute("aria-label"))).toEqual(["Maçonnerie Dupont", "couverture Leroy", "  "]);

    const mason = card("Maçonnerie Dupont");
    expect(within(mason).getByText("M")).toBeTruthy();
    expect(within(mason).getByText("Jean Dupont")).toBeTruthy();
    expect(chipLabels(mason, "Convocation à cette réunion")).toEqual(["Convoqué *", "N'était pas convoqué"]);
    expect(chipLabels(mason, "Présence à cette réunion")).toEqual(["Présent *", "Absent", "Excusé"]);
    expect(chipLabels(mason, "Convocation à la prochaine réunion")).toEqual(["Convoqué prochaine", "Non convoqué"]);
    expect(within(mason).getByText("Sans précision")).toBeTruthy();

    const roofer = card("couverture Leroy");
    expect(within(roofer).getByText("C")).toBeTruthy();
    expect(within(roofer).getByText("contact@leroy.fr")).toBeTruthy();
    expect(chipLabels(roofer, "Présence à cette réunion")).toEqual(["Non renseigné", "Présent", "Absent *", "Excusé"]);
    expect(chipLabels(roofer, "Convocation à la prochaine réunion")).toEqual(["Convoqué prochaine *", "Non convoqué"]);
    expect(within(roofer).queryByText("Sans précision")).toBeNull();

    const unnamed = screen.getAllByRole("article")[2];
    expect(within(unnamed).getByText("?")).toBeTruthy();
    expect(within(unnamed).getByText("Contact non renseigné")).toBeTruthy();
    expect(within(unnamed).getByText("Synchronisation…")).toBeTruthy();
    expect(within(unnamed).getByRole("button", { name: "Détail" }).hasAttribute("disabled")).toBe(true);
  });

  it("saves a quick chip at once, locks every chip meanwhile, and ignores presses until it is done", async () => {
    const user = setup([row("mason", "present", "summoned"), row("roofer", "excused", "summoned")]);
    await user.click(within(card("couverture Leroy")).getByRole("button", { name: "N'était pas convoqué" }));
    expect(calls).toEqual([["roofer", "row-roofer", "unspecified", "not_summoned", null]]);

    expect(card("couverture Leroy").getAttribute("aria-busy")).toBe("true");
    expect(card("Maçonnerie Dupont").getAttribute("aria-busy")).toBe("false");
    const chips = screen.getAllByRole("button").filter((b) => b.hasAttribute("aria-pressed"));
    expect(chips.every((chip) => chip.hasAttribute("disabled"))).toBe(true);
    expect(within(card("couverture Leroy")).getByRole("button", { name: "Détail" }).hasAttribute("disabled")).toBe(true);
    expect(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Détail" }).hasAttribute("disabled")).toBe(false);

    await settleWith(null);
    expect(chipLabels(card("couverture Leroy"), "Présence à cette réunion")).toEqual(["Non renseigné *", "Présent", "Absent", "Excusé"]);
    await user.click(within(card("couverture Leroy")).getByRole("button", { name: "Convoqué" }));
    expect(calls[1]).toEqual(["roofer", "row-roofer", "present", "summoned", null]);
    await settleWith(null);

    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Convoqué prochaine" }));
    await settleWith(null);
    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Convoqué prochaine" }));
    await settleWith(null);
    expect(calls.slice(2)).toEqual([
      ["mason", "row-mason", "present", "summoned", "summoned"],
      ["mason", "row-mason", "present", "summoned", null],
    ]);
    expect(within(card("Maçonnerie Dupont")).getByText("Sans précision")).toBeTruthy();
  });

  it("tells a failed quick save above the cards and leaves the row as it was", async () => {
    const user = setup([row("mason", "present", "summoned")]);
    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Absent" }));
    await settleWith("Enregistrement de la présence impossible : database is locked");
    expect(screen.getByRole("alert").textContent).toBe("Enregistrement de la présence impossible : database is locked");
    expect(chipLabels(card("Maçonnerie Dupont"), "Présence à cette réunion")).toEqual(["Présent *", "Absent", "Excusé"]);

    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Absent" }));
    expect(screen.queryByRole("alert")).toBeNull();
    await settleWith(null);
  });
});

describe("AttendanceEditDialog", () => {
  it("edits the three values from the row, shows the contact, and saves them together", async () => {
    const user = setup([row("mason", "excused", "summoned", "not_summoned"), row("roofer", "absent", "not_summoned")]);
    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Détail" }));
    const dialog = screen.getByRole("dialog", { name: "Maçonnerie Dupont" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByRole("dialog", { description: "Présence, convocation et coordonnées" })).toBe(dialog);
    expect(chipLabels(dialog, "Convocation à la prochaine réunion")).toEqual(["Convoqué", "Non convoqué *", "Sans précision"]);
    expect(["Jean Dupont", "jean@dupont.fr", "04 72 00 00 00"].every((text) => within(dialog).queryByText(text))).toBe(true);

    await user.click(within(dialog).getByRole("button", { name: "N'était pas convoqué" }));
    expect(chipLabels(dialog, "Présence à cette réunion")).toEqual(["Non renseigné *", "Présent", "Absent", "Excusé"]);
    await user.click(within(dialog).getByRole("button", { name: "Absent" }));
    await user.click(within(dialog).getByRole("button", { name: "Absent" }));
    await user.click(within(dialog).getByRole("button", { name: "Présent" }));
    await user.click(within(dialog).getByRole("button", { name: "Sans précision" }));
    await user.click(within(dialog).getByRole("button", { name: "Sans précision" }));
    expect(chipLabels(dialog, "Convocation à la prochaine réunion")).toEqual(["Convoqué", "Non convoqué", "Sans précision *"]);
    expect(calls).toEqual([]);

    await user.click(within(dialog).getByRole("button", { name: "Enregistrer" }));
    expect(calls).toEqual([["mason", "row-mason", "present", "not_summoned", null]]);
    expect(within(dialog).getByRole("button", { name: "Enregistrement…" }).hasAttribute("disabled")).toBe(true);
    expect(within(dialog).getByRole("button", { name: "Annuler" }).hasAttribute("disabled")).toBe(true);
    // Saving: the backdrop does not close it.
    await user.click(screen.getByRole("presentation"));
    expect(screen.getByRole("dialog")).toBeTruthy();

    await settleWith(null);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(chipLabels(card("Maçonnerie Dupont"), "Convocation à cette réunion")).toEqual(["Convoqué", "N'était pas convoqué *"]);
  });

  it("stays open with the typed values and tells why when the save fails; opens again from the row", async () => {
    const user = setup([row("roofer", "absent", "not_summoned")], [ROOFER]);
    const detail = within(card("couverture Leroy")).getByRole("button", { name: "Détail" });
    await user.click(detail);
    const dialog = screen.getByRole("dialog", { name: "couverture Leroy" });
    expect(["Dirigeant non renseigné", "Téléphone non renseigné"].every((text) => within(dialog).queryByText(text))).toBe(true);
    await user.click(within(dialog).getByRole("button", { name: "Excusé" }));
    await user.click(within(dialog).getByRole("button", { name: "Enregistrer" }));
    await settleWith("Enregistrement de la présence impossible : disk I/O error");

    expect(within(dialog).getByRole("alert").textContent).toBe("Enregistrement de la présence impossible : disk I/O error");
    expect(chipLabels(dialog, "Présence à cette réunion")).toEqual(["Non renseigné", "Présent", "Absent", "Excusé *"]);
    expect(screen.getAllByRole("alert")).toHaveLength(1);

    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(detail);
    await user.click(detail);
    const again = screen.getByRole("dialog");
    expect(within(again).queryByRole("alert")).toBeNull();
    expect(chipLabels(again, "Présence à cette réunion")).toEqual(["Non renseigné", "Présent", "Absent *", "Excusé"]);
    await user.click(screen.getByRole("presentation"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stays open and saves nothing while another company is being saved", async () => {
    const user = setup([row("mason", "present", "summoned"), row("roofer", "absent", "summoned")]);
    await user.click(within(card("Maçonnerie Dupont")).getByRole("button", { name: "Absent" }));
    await user.click(within(card("couverture Leroy")).getByRole("button", { name: "Détail" }));
    const dialog = screen.getByRole("dialog", { name: "couverture Leroy" });
    await user.click(within(dialog).getByRole("button", { name: "Enregistrer" }));
    expect(calls).toEqual([["mason", "row-mason", "absent", "summoned", null]]);
    expect(screen.getByRole("dialog")).toBe(dialog);

    await settleWith(null);
    await user.click(within(dialog).getByRole("button", { name: "Enregistrer" }));
    expect(calls[1]).toEqual(["roofer", "row-roofer", "absent", "summoned", null]);
    await settleWith(null);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
