import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { rmSync } from "node:fs";
import { beforeEach, describe, expect, it } from "vitest";
import { harnessControl, waitForOpened } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";

import { meetingsRepository, type Meeting } from "../../data/repositories/meetingsRepository";
import { reportsRepository } from "../../data/repositories/reportsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { makeCompany, makeMeeting, makeProject } from "../../data/testing/repoFixtures";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { mailDraftKey, saveMailDraft } from "./mailDraftStorage";
import { MeetingEmailPanel } from "./MeetingEmailPanel";
import { useStubbedAiUsage } from "../../assist/testing/stubAiUsage";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));
useStubbedAiUsage();
beforeEach(() => window.localStorage.clear());

async function setUp() {
  const project = await makeProject({ name: "Les Tilleuls", clientEmail: "client@exemple.fr" });
  const company = await makeCompany("Durand BTP", project.id, { email: "Client@Exemple.fr" });
  const meeting = await makeMeeting(project.id, 3, "2026-03-02");
  return { project, company, meeting };
}

function renderPanel(f: Awaited<ReturnType<typeof setUp>>, meeting: Meeting = f.meeting) {
  return render(<MeetingEmailPanel projectId={f.project.id} meetingId={f.meeting.id} meeting={meeting} attendees={[]} companies={[f.company]} isActive />);
}

/** A meeting whose report PDF is attached by default, with the harness desktop reset and scripted by `script`; the panel shown and filled. */
async function setUpWithReport(script: () => Promise<unknown> = async () => undefined) {
  const f = await setUp();
  const pdf = env.writeAccountFile("reports/cr-03.pdf", "%PDF-1.4");
  const report = await reportsRepository.create({ projectId: f.project.id, meetingId: f.meeting.id, number: 3, title: "CR 3", localPdfUri: pdf, fileName: "cr-03.pdf", generatedAt: "2026-03-02T10:00:00Z" });
  await settingsRepository.update("default", { mailAttachPdfByDefault: true });
  await harnessControl(harness, "email.reset");
  await script();
  renderPanel(f);
  expect(await screen.findByText("PDF disponible : cr-03.pdf")).toBeTruthy();
  await waitFor(() => expect((screen.getByLabelText("Objet") as HTMLInputElement).value).not.toBe(""));
  return { ...f, pdf, report };
}

describe("the e-mail panel", { timeout: 60_000 }, () => {
  it("prepares the e-mail, keeps edits as the meeting's draft, and opens the mail client without a report", async () => {
    const f = await setUp();
    const user = userEvent.setup();
    renderPanel(f);
    expect(screen.getByText("Générez d'abord le PDF dans la section « Compte rendu (PDF / Word) » pour joindre le document.")).toBeTruthy();
    const subject = screen.getByLabelText("Objet") as HTMLInputElement;
    await waitFor(() => expect(subject.value).toBe("Les Tilleuls - Compte rendu de chantier n°3"));
    expect((screen.getByLabelText("Destinataires (À)") as HTMLInputElement).value).toBe("client@exemple.fr");
    expect(screen.queryByRole("button", { name: "Ouvrir dossier des pièces jointes" })).toBeNull();

    await user.clear(subject);
    await user.type(subject, "Objet modifié n°3");
    await waitFor(() => expect(JSON.parse(window.localStorage.getItem(mailDraftKey(f.meeting.id)) ?? "{}").subject).toBe("Objet modifié n°3"));

    await harnessControl(harness, "opener.opened");
    await user.click(screen.getByRole("button", { name: "Ouvrir le client mail" }));
    expect(await screen.findByText("Client mail ouvert.")).toBeTruthy();
    const opened = await waitForOpened(harness, 1);
    expect(opened.map((o) => o.target)).toEqual([expect.stringMatching(/^mailto:client@exemple\.fr\?subject=Objet%20modifi%C3%A9%20n%C2%B03&body=Bonjour%2C/)]);
    expect((await meetingsRepository.findById(f.meeting.id))?.status).toBe("sent");
  });

  it("shows a stored draft, ignores an older version's draft, and prefills on request", async () => {
    const f = await setUp();
    const user = userEvent.setup();
    saveMailDraft(f.meeting.id, { to: "a@b.fr", cc: "", bcc: "", subject: "Mon brouillon", body: "Texte" });
    const first = renderPanel(f);
    await waitFor(() => expect((screen.getByLabelText("Objet") as HTMLInputElement).value).toBe("Mon brouillon"));
    await user.click(screen.getByRole("button", { name: "Préremplir depuis la réunion" }));
    expect(await screen.findByText("Email prérempli depuis la réunion.")).toBeTruthy();
    expect(JSON.parse(window.localStorage.getItem(mailDraftKey(f.meeting.id)) ?? "{}").subject).toBe("Les Tilleuls - Compte rendu de chantier n°3");
    first.unmount();

    saveMailDraft(f.meeting.id, { to: "", cc: "", bcc: "", subject: "Corvalinde — ancien", body: "" });
    renderPanel(f);
    await waitFor(() => expect((screen.getByLabelText("Objet") as HTMLInputElement).value).toBe("Les Tilleuls - Compte rendu de chantier n°3"));
  });

  it("attaches the report's PDF, marks the report and the meeting as sent, and words a missing PDF", async () => {
    const user = userEvent.setup();
    const { pdf, report, ...f } = await setUpWithReport();
    await user.click(screen.getByRole("button", { name: "Ouvrir le client mail" }));
    expect(await screen.findByText(/Rapport marqué comme envoyé\.$/)).toBeTruthy();
    expect(screen.getByText(/^Client mail ouvert\. PDF copié : collez-le en pièce jointe avec Ctrl\+V dans le message\./)).toBeTruthy();
    const launched = (await harnessControl(harness, "email.launched")) as { clipboard: string[][]; opened: string[] };
    expect(launched.clipboard).toEqual([[pdf]]);
    expect(launched.opened[0]).toMatch(/^mailto:client@exemple\.fr\?subject=Les%20Tilleuls/);
    expect((await reportsRepository.findById(report.id))?.sentAt).not.toBeNull();
    expect((await meetingsRepository.findById(f.meeting.id))?.status).toBe("sent");

    await meetingsRepository.update(f.meeting.id, { status: "pdf_generated" });
    await reportsRepository.update(report.id, { sentAt: null });
    rmSync(pdf);
    await user.click(screen.getByRole("button", { name: "Ouvrir le client mail" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/Le fichier PDF local introuvable/);
    expect((await reportsRepository.findById(report.id))?.sentAt).toBeNull();
    expect((await meetingsRepository.findById(f.meeting.id))?.status).toBe("pdf_generated");
  });

  it.each([
    ["shows the PDF in the file manager", null, ["Client mail ouvert. Joignez le PDF depuis le dossier ouvert (pièce jointe non auto). Rapport marqué comme envoyé."]],
    [
      "says no folder opened and where the PDF is, when no file manager shows it",
      "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur",
      [
        "Client mail ouvert. Joignez le PDF à la main (pièce jointe non auto). Rapport marqué comme envoyé.",
        "Impossible d'ouvrir le dossier du PDF : aucune application n'est définie pour ouvrir cet élément sur cet ordinateur",
        "Fichier à joindre : <pdf>",
      ],
    ],
  ])("where the clipboard refuses the PDF, %s", async (_name, fileManagerError, lines) => {
    const user = userEvent.setup();
    const { pdf, report } = await setUpWithReport(async () => {
      await harnessControl(harness, "email.script_clipboard_failure", { fail: true });
      if (fileManagerError !== null) await harnessControl(harness, "email.script_file_manager_failure", { error: fileManagerError });
    });
    await user.click(screen.getByRole("button", { name: "Ouvrir le client mail" }));
    const shown = await screen.findByText(/Rapport marqué comme envoyé\./);
    expect(shown.textContent!.split("\n")).toEqual(lines.map((line) => line.replace("<pdf>", pdf)));
    const launched = (await harnessControl(harness, "email.launched")) as { opened: string[]; shown: string[] };
    expect(launched.opened).toHaveLength(1);
    expect(launched.shown).toEqual(fileManagerError === null ? [pdf] : []);
    expect((await reportsRepository.findById(report.id))?.sentAt).not.toBeNull();
  });

  it("where the mail program takes attachments, hands it the report's PDF and says so", async () => {
    const user = userEvent.setup();
    const { pdf } = await setUpWithReport(() => harnessControl(harness, "email.script_attachments", { accept: true }));
    await user.click(screen.getByRole("button", { name: "Ouvrir le client mail" }));
    expect(await screen.findByText("Client mail ouvert : fichier joint au message. Rapport marqué comme envoyé.")).toBeTruthy();
    const launched = (await harnessControl(harness, "email.launched")) as { composed: string[][]; clipboard: string[][] };
    expect(launched.composed.map((argv) => argv.slice(-2))).toEqual([["--attach", pdf]]);
    expect(launched.clipboard).toEqual([]);
  });
});
