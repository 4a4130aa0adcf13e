import { configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { oprObservationsRepository } from "../../data/repositories/opr/oprObservationsRepository";
import { makeMeeting, makeObservation } from "../../data/testing/repoFixtures";
import { useProjectMeetingEnvPerTest, type ProjectMeetingEnv } from "../../data/testing/repoTestEnv";
import { createOprSession } from "../sessionService";
import { OprMeetingImportSection } from "./OprMeetingImportSection";

configure({ asyncUtilTimeout: 10_000 });

let t: ProjectMeetingEnv;
useProjectMeetingEnvPerTest((opened) => (t = opened));

describe("the import of meeting observations", () => {
  it("imports the ticks in their order with the corrected text, then drops the emptied meeting for the next one", async () => {
    const session = await createOprSession({ projectId: t.projectId });
    await makeObservation(t.projectId, t.meetingId, { rawText: "Fuite" });
    const later = await makeMeeting(t.projectId, 2, "2026-02-01");
    await makeObservation(t.projectId, later.id, { rawText: "Joint" });
    await makeObservation(t.projectId, later.id, { rawText: "Enduit" });
    const onChanged = vi.fn(async () => undefined);
    render(<OprMeetingImportSection projectId={t.projectId} sessionId={session.id} canEdit onChanged={onChanged} />);
    const user = userEvent.setup();
    const section = screen.getByRole("region", { name: "Importer des observations d’un CR" });
    const meeting = (await within(section).findByLabelText("Réunion")) as HTMLSelectElement;
    expect([...meeting.options].map((o) => o.text)).toEqual(["CR n°2 — 2026-02-01", "CR n°1 — 2026-01-05"]);
    const importButton = within(section).getByRole("button", { name: "Importer la sélection" }) as HTMLButtonElement;
    expect(importButton.disabled).toBe(true);

    // Another meeting clears every tick.
    await user.click(within(section).getByRole("checkbox", { name: "Joint" }));
    await user.selectOptions(meeting, "CR n°1 — 2026-01-05");
    await user.selectOptions(meeting, "CR n°2 — 2026-02-01");
    expect((within(section).getByRole("checkbox", { name: "Joint" }) as HTMLInputElement).checked).toBe(false);
    expect(importButton.disabled).toBe(true);

    await user.click(within(section).getByRole("checkbox", { name: "Enduit" }));
    await user.click(within(section).getByRole("checkbox", { name: "Joint" }));
    const jointCorrection = within(within(section).getByRole("checkbox", { name: "Joint" }).closest("li")!).getByLabelText("Correction demandée");
    expect((jointCorrection as HTMLTextAreaElement).value).toBe("Joint");
    await user.clear(jointCorrection);
    await user.type(jointCorrection, "Refaire le joint");
    await user.click(importButton);
    await within(section).findByText("2 réserve(s) importée(s).");
    expect(((await within(section).findByLabelText("Réunion")) as HTMLSelectElement).value).toBe(t.meetingId);
    expect([...(within(section).getByLabelText("Réunion") as HTMLSelectElement).options].map((o) => o.text)).toEqual(["CR n°1 — 2026-01-05"]);
    expect(onChanged).toHaveBeenCalledTimes(1);
    const made = await oprObservationsRepository.findBySessionId(session.id);
    expect(made.map((o) => [o.sequence, o.findingText, o.requiredCorrectionText])).toEqual([
      [1, "Enduit", "Enduit"],
      [2, "Joint", "Refaire le joint"],
    ]);
  });

  it("shows on its one error line the latest failure: a refused import replaces a failed reading", async () => {
    const session = await createOprSession({ projectId: t.projectId });
    await makeObservation(t.projectId, t.meetingId, { rawText: "Fuite" });
    render(<OprMeetingImportSection projectId={t.projectId} sessionId={session.id} canEdit onChanged={async () => undefined} />);
    const user = userEvent.setup();
    const section = screen.getByRole("region", { name: "Importer des observations d’un CR" });
    await user.click(await within(section).findByRole("checkbox", { name: "Fuite" }));
    vi.spyOn(meetingsRepository, "findByProjectId").mockRejectedValueOnce(new Error("Lecture des réunions refusée"));
    await user.click(within(section).getByRole("button", { name: "Importer la sélection" }));
    expect((await within(section).findByRole("alert")).textContent).toBe("Lecture des réunions refusée");
    // The list read before is still shown: importing the same observation again is refused.
    await user.click(within(section).getByRole("checkbox", { name: "Fuite" }));
    await user.click(within(section).getByRole("button", { name: "Importer la sélection" }));
    await within(section).findByText("Une observation CR sélectionnée est déjà convertie dans cette session OPR.");
  });
});
