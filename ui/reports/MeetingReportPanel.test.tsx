import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { rmSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
import { waitForOpened } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";

import type { Meeting } from "../data/repositories/meetingRecords";
import { reportsRepository } from "../data/repositories/reportsRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { latestReportLine, MeetingReportPanel, type MeetingReportPanelProps } from "./MeetingReportPanel";
import { makeMeetingFixture } from "./testing/meetingFixture";

let env: RepoTestEnv;
/** The model is built through the harness's services and shrinks real photos: slow on a busy machine. */
const SLOW = { timeout: 60_000 };
useRepoTestEnvPerTest((opened) => (env = opened));

/** The panel of the fixture's meeting; the page's callbacks do nothing unless given. */
function renderPanel(
  f: Awaited<ReturnType<typeof makeMeetingFixture>>,
  props: Partial<Pick<MeetingReportPanelProps, "participantCompanyCount" | "onMeetingChange" | "onOpenAttendance">>,
) {
  return render(
    <MeetingReportPanel
      projectId={f.project.id}
      meetingId={f.meeting.id}
      meeting={f.meeting}
      participantCompanyCount={0}
      onMeetingChange={() => undefined}
      onOpenAttendance={() => undefined}
      {...props}
    />,
  );
}

describe("the report panel", { timeout: 180_000 }, () => {
  it("asks about the attendance, generates the PDF, then offers the file buttons and words a missing file", async () => {
    const f = await makeMeetingFixture(env);
    const changed: Meeting[] = [];
    const openAttendance = vi.fn();
    const user = userEvent.setup();
    renderPanel(f, { participantCompanyCount: 3, onMeetingChange: (meeting) => changed.push(meeting), onOpenAttendance: openAttendance });
    expect(screen.getByText(/^Même modèle HTML que l'application mobile/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Ouvrir le PDF" })).toBeNull();
    expect(screen.getByRole("button", { name: "Aperçu PDF" }).hasAttribute("disabled")).toBe(true);
    const frame = await screen.findByTitle("Aperçu HTML du compte rendu", {}, SLOW);
    // The HTML report runs nothing in its frame.
    expect(frame.getAttribute("sandbox")).toBe("allow-same-origin allow-modals");
    expect(frame.getAttribute("srcdoc")).toContain("COMPTE RENDU DE CHANTIER N°7");
    expect(within(within(screen.getByRole("region", { name: "Photos de fin de CR" })).getByRole("list", { name: "Photos" })).getAllByRole("listitem")).toHaveLength(2);

    await user.click(screen.getByRole("button", { name: "Générer le PDF" }));
    const question = await screen.findByRole("dialog", { name: "Présences non vérifiées" });
    expect(within(question).getAllByRole("button").map((b) => b.textContent)).toEqual(["Vérifier présences", "Générer quand même", "Annuler"]);
    await user.click(within(question).getByRole("button", { name: "Vérifier présences" }));
    expect(openAttendance).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Générer le PDF" }));
    await user.click(await screen.findByRole("button", { name: "Générer quand même" }));
    expect(screen.getByRole("button", { name: "Génération PDF…" }).hasAttribute("disabled")).toBe(true);
    const success = (await screen.findByText("PDF généré avec succès", {}, SLOW)).closest('[role="status"]') as HTMLElement;
    expect(within(success).getByText("Residence-Les-Erables_03-05-2024_Compte-rendu-07.pdf")).toBeTruthy();
    expect(within(success).getAllByRole("button").map((b) => b.textContent)).toEqual(["Ouvrir le PDF", "Voir dans le dossier", ""]);
    expect(changed.map((m) => m.status)).toEqual(["pdf_generated"]);
    const line = screen.getByText(/^Dernier PDF : Residence-Les-Erables_03-05-2024_Compte-rendu-07\.pdf — /);
    expect(line.textContent).not.toContain("Word");
    expect(screen.getByRole("button", { name: "Aperçu PDF" }).hasAttribute("disabled")).toBe(false);
    for (const name of ["Ouvrir le PDF", "Enregistrer le PDF sous…", "Afficher dans le dossier"]) expect(screen.getAllByRole("button", { name }).length).toBeGreaterThan(0);
    expect(screen.queryByRole("button", { name: "Ouvrir le Word" })).toBeNull();

    // The file went away behind the program's back.
    rmSync((await reportsRepository.findLatestByMeetingId(f.meeting.id))!.localPdfUri);
    await user.click(screen.getByRole("button", { name: "Enregistrer le PDF sous…" }));
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByText("Action impossible")).toBeTruthy();
    expect(within(alert).getByText(/^Le fichier PDF local introuvable \(/)).toBeTruthy();
    await user.click(within(alert).getByRole("button", { name: "Fermer le message" }));
    await waitFor(() => expect(screen.queryByText("Action impossible")).toBeNull());
  });
});

describe("the Word report in the panel", { timeout: 180_000 }, () => {
  it("makes a Word file alone and opens its own path, then attaches the next one to the PDF report", async () => {
    const f = await makeMeetingFixture(env);
    const user = userEvent.setup();
    renderPanel(f, { participantCompanyCount: 0 });
    await user.click(screen.getByRole("button", { name: "Générer le Word" }));
    expect(screen.getByRole("button", { name: "Génération Word…" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Générer le PDF" }).hasAttribute("disabled")).toBe(true);
    let success = (await screen.findByText("Document Word généré avec succès", {}, SLOW)).closest('[role="status"]') as HTMLElement;
    expect(within(success).getByText("Residence-Les-Erables_03-05-2024_Compte-rendu-07.docx")).toBeTruthy();
    await user.click(within(success).getByRole("button", { name: "Ouvrir le Word" }));
    await user.click(within(success).getByRole("button", { name: "Voir dans le dossier" }));
    const opened = await waitForOpened(harness, 2);
    expect(opened.map((o) => o.operation)).toEqual(["open_path", "reveal_item_in_dir"]);
    expect(opened[0].target).toMatch(/Residence-Les-Erables_03-05-2024_Compte-rendu-07\.docx$/);
    expect(opened[1].target).toBe(opened[0].target);
    expect(screen.queryByText("Dossier ouvert.")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Générer le PDF" }));
    await screen.findByText("PDF généré avec succès", {}, SLOW);
    // The PDF took the Word file along: the report offers both.
    expect(screen.getByText(/^Dernier PDF : .* · Word : Residence-Les-Erables_03-05-2024_Compte-rendu-07\.docx$/)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Générer le Word" }));
    success = (await screen.findByText("Document Word généré avec succès", {}, SLOW)).closest('[role="status"]') as HTMLElement;
    await user.click(within(success).getByRole("button", { name: "Voir dans le dossier" }));
    const report = (await reportsRepository.findLatestByMeetingId(f.meeting.id))!;
    const after = await waitForOpened(harness, 1);
    expect(after.at(-1)).toEqual({ operation: "reveal_item_in_dir", target: report.localDocxUri });
    expect(await screen.findByText("Dossier ouvert.")).toBeTruthy();
  });
});

describe("the latest report line", () => {
  it("names the PDF, the local time of its generation and the Word file when there is one", () => {
    const report = { fileName: "cr.pdf", generatedAt: "2024-05-03T10:00:00.000Z", localDocxUri: null, docxFileName: null };
    const when = new Date("2024-05-03T10:00:00.000Z").toLocaleString("fr-FR");
    expect(latestReportLine(report as never)).toBe(`Dernier PDF : cr.pdf — ${when}`);
    expect(latestReportLine({ ...report, localDocxUri: "/r/cr.docx", docxFileName: "cr.docx" } as never)).toBe(`Dernier PDF : cr.pdf — ${when} · Word : cr.docx`);
  });
});
