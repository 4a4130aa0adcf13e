
import { afterEach, describe, expect, it, vi } from "vitest";

import { harnessControl, waitForOpened } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import type { Meeting } from "../../data/repositories/meetingRecords";
import type { Project } from "../../data/repositories/projectsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { makeProject } from "../../data/testing/repoFixtures";
import { mkdir, writeFile } from "../../platform/fs";
import { appDataDir } from "../../platform/path";
import {
  buildMailtoUrl,
  buildMeetingMailPlaceholders,
  copyMailToClipboard,
  formatMailForClipboard,
  formatProjectAddress,
  isValidEmailAddress,
  mergeEmailLists,
  normalizeRecipientList,
  openMailClient,
  prepareMeetingMail,
  renderTemplate,
  type MailDraft,
} from "./meetingEmailPreparationService";
import { DEFAULT_MAIL_BODY_TEMPLATE, DEFAULT_MAIL_SUBJECT_TEMPLATE, effectiveMailBodyTemplate, effectiveMailSubjectTemplate } from "./meetingEmailTemplates";

const draft = (over: Partial<MailDraft> = {}): MailDraft => ({ to: "", cc: "", bcc: "", subject: "", body: "", ...over });

describe("template choice", () => {
  it.each([
    ["{{meetingTitle}} n°{{meetingNumber}}", "{{meetingTitle}} n°{{meetingNumber}}"],
    ["  {{projectName}} CR {{meetingNumber}}  ", "{{projectName}} CR {{meetingNumber}}"],
    ["{{projectName}} sans numéro", DEFAULT_MAIL_SUBJECT_TEMPLATE],
    ["CR {{meetingNumber}}", DEFAULT_MAIL_SUBJECT_TEMPLATE],
    ["   ", DEFAULT_MAIL_SUBJECT_TEMPLATE],
    [null, DEFAULT_MAIL_SUBJECT_TEMPLATE],
  ])("subject %j gives %j", (stored, expected) => {
    expect(effectiveMailSubjectTemplate(stored)).toBe(expected);
  });

  it.each([
    ["  Infos {{nextMeetingInfo}}\n{{summonedList}}\n", "Infos {{nextMeetingInfo}}\n{{summonedList}}"],
    ["Infos {{nextMeetingInfo}} seulement", DEFAULT_MAIL_BODY_TEMPLATE],
    ["", DEFAULT_MAIL_BODY_TEMPLATE],
  ])("body %j gives %j", (stored, expected) => {
    expect(effectiveMailBodyTemplate(stored)).toBe(expected);
  });
});

describe("renderTemplate", () => {
  it.each([
    ["{{a}} et {{b_2}}", { a: "x", b_2: "y" }, "x et y"],
    ["{{missing}}|{{nul}}", { nul: null }, "|"],
    ["{{ a }} {{a-b}} {{}}", { a: "x" }, "{{ a }} {{a-b}} {{}}"],
    ["{{a}}", { a: "{{b}}", b: "non" }, "{{b}}"],
    ["{{toString}}", {}, ""],
  ])("%j", (template, values, expected) => {
    expect(renderTemplate(template, values)).toBe(expected);
  });
});

describe("addresses", () => {
  it.each([
    ["a@b.fr", true],
    ["  chef@chantier.example.fr ", true],
    ["a@b.", false],
    ["a@bc", false],
    ["a@.b", false],
    ["@b.fr", false],
    ["a@b@c.fr", false],
    ["a b@c.fr", false],
    ["a@b.c".slice(0, 4), false],
    [`${"x".repeat(245)}@chantier.fr`, false],
    [null, false],
    // Each of these would add parameters to the mailto: URL.
    ["a?cc=x@y.fr", false],
    ["a&b@c.fr", false],
    ["a#b@c.fr", false],
    ["a%20b@c.fr", false],
  ])("%j valid: %s", (address, valid) => {
    expect(isValidEmailAddress(address)).toBe(valid);
  });

  it("merges lists in order, each address once in its first form", () => {
    expect(
      mergeEmailLists(
        ["MOE@Chantier.fr", " invalide", "a@b"],
        [null, "client@exemple.fr "],
        ["moe@chantier.fr", "lot1@entreprise.fr", "x?y@z.fr"],
        ["Client@Exemple.fr", "lot2@entreprise.fr"],
      ),
    ).toEqual(["MOE@Chantier.fr", "client@exemple.fr", "lot1@entreprise.fr", "lot2@entreprise.fr"]);
  });
});

describe("mailto: URL", () => {
  it.each([
    [draft({ to: "a@b.fr; ;c@d.fr " }), "mailto:a@b.fr;c@d.fr"],
    [draft({ to: "a@b.fr", cc: "  ", bcc: "", subject: "CR n°4", body: "Bonjour,\n\nl'équipe (MOE) & co" }), "mailto:a@b.fr?subject=CR%20n%C2%B04&body=Bonjour%2C%0A%0Al'%C3%A9quipe%20(MOE)%20%26%20co"],
    [draft({ cc: "c@d.fr", bcc: "e@f.fr", subject: " s " }), "mailto:?cc=c%40d.fr&bcc=e%40f.fr&subject=s"],
    [draft({ to: "a@b.fr", body: "x?y=1#z%" }), "mailto:a@b.fr?body=x%3Fy%3D1%23z%25"],
  ])("%j", (mail, expected) => {
    expect(buildMailtoUrl(mail)).toBe(expected);
  });

  it("normalises recipient lists", () => {
    expect(normalizeRecipientList(" a ;; b;")).toBe("a;b");
  });
});

describe("clipboard", () => {
  const mail = draft({ to: "a@b.fr; c@d.fr", bcc: "e@f.fr", subject: "Objet", body: "L1\n\nL2" });
  const TEXT = "À: a@b.fr; c@d.fr\nCc: \nCci: e@f.fr\nObjet: Objet\n\nL1\n\nL2";
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  /** Stubs the page's copy command: records the selected field as the command sees it, answers `answer`. */
  function stubCopyCommand(answer: boolean) {
    const seen: Array<{ text: string; selected: string; attached: boolean; position: string; opacity: string }> = [];
    Object.defineProperty(document, "execCommand", {
      configurable: true,
      value: vi.fn((command: string) => {
        const field = document.activeElement as HTMLTextAreaElement;
        if (command === "copy") {
          seen.push({
            text: field.value,
            selected: field.value.slice(field.selectionStart, field.selectionEnd),
            attached: field.isConnected,
            position: field.style.position,
            opacity: field.style.opacity,
          });
        }
        return answer;
      }),
    });
    return seen;
  }

  it("writes the text with every line, empty ones included", () => {
    expect(formatMailForClipboard(draft({ to: "a@b.fr", subject: "Objet", body: "L1\nL2" }))).toBe("À: a@b.fr\nCc: \nCci: \nObjet: Objet\n\nL1\nL2");
  });

  it("copies through the clipboard interface when offered, and passes its refusal on", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await copyMailToClipboard(mail);
    expect(writeText).toHaveBeenCalledWith(TEXT);
    writeText.mockRejectedValueOnce(new Error("Write permission denied."));
    await expect(copyMailToClipboard(mail)).rejects.toThrow("Write permission denied.");
  });

  it("falls back on the page's copy command through a transparent field, removed after", async () => {
    vi.stubGlobal("navigator", {});
    const seen = stubCopyCommand(true);
    await copyMailToClipboard(mail);
    expect(seen).toEqual([{ text: TEXT, selected: TEXT, attached: true, position: "fixed", opacity: "0" }]);
    expect(document.querySelector("textarea")).toBeNull();

    stubCopyCommand(false);
    await expect(copyMailToClipboard(mail)).rejects.toThrow("Copie impossible. Copiez manuellement le texte.");
    expect(document.querySelector("textarea")).toBeNull();
  });
});

const project = (over: Partial<Project> = {}): Project =>
  ({ id: "p", name: "Résidence Les Tilleuls", address: " 3 rue Haute ", postalCode: "69001", city: " Lyon ", clientName: " SCI Tilleuls ", clientEmail: null, deletedAt: null, ...over }) as Project;
const meeting = (over: Partial<Meeting> = {}): Meeting =>
  ({ id: "m", projectId: "p", number: 4, title: null, meetingDate: "2026-03-02", nextMeetingDate: null, nextMeetingTime: null, status: "draft", ...over }) as Meeting;

describe("placeholders", () => {
  it.each([
    [{ address: " 3 rue Haute ", postalCode: "69001", city: " Lyon " }, "3 rue Haute - 69001 Lyon"],
    [{ address: null, postalCode: "", city: "Lyon" }, "Lyon"],
    [{ address: "3 rue Haute", postalCode: null, city: null }, "3 rue Haute"],
    [{ address: " ", postalCode: null, city: null }, ""],
  ])("address of %j", (parts, expected) => {
    expect(formatProjectAddress(parts)).toBe(expected);
  });

  it("fills the values from the project, the meeting, its report and the convoked attendees", () => {
    const values = buildMeetingMailPlaceholders({
      project: project(),
      meeting: meeting({ nextMeetingDate: "2026-03-09", nextMeetingTime: "14:30" }),
      report: null,
      settings: { mailSignature: "  Le MOE " },
      attendees: [
        { name: " Maçonnerie Durand ", nextMeetingConvocation: "summoned" },
        { name: "Absent", nextMeetingConvocation: "not_summoned" },
        { name: "  ", nextMeetingConvocation: "summoned" },
        { name: "BET Fluides", nextMeetingConvocation: "summoned" },
      ],
    });
    expect(values).toMatchObject({
      meetingTitle: "Résidence Les Tilleuls",
      meetingPlace: "3 rue Haute - 69001 Lyon",
      clientName: "SCI Tilleuls",
      meetingNumber: "4",
      meetingDate: "02-03-2026",
      meetingDateLong: "lundi 02 mars 2026",
      nextMeetingDate: "09-03-2026",
      nextMeetingTimeFr: "14h30",
      reportFileName: "",
      signature: "Le MOE",
      summonedList: "- Maçonnerie Durand\n- BET Fluides",
      nextMeetingInfo: "La prochaine réunion de chantier est programmée le lundi 09 mars 2026 à 14h30 sur site.",
    });
  });

  it.each([
    [{ nextMeetingDate: null }, "La date de la prochaine réunion de chantier sera confirmée ultérieurement."],
    [{ nextMeetingDate: "2026-03-09", nextMeetingTime: null }, "La prochaine réunion de chantier est programmée le lundi 09 mars 2026 à 9h sur site."],
  ])("next meeting %j", (over, info) => {
    const values = buildMeetingMailPlaceholders({ project: project(), meeting: meeting(over), report: null, settings: { mailSignature: "" }, attendees: [] });
    expect(values.nextMeetingInfo).toBe(info);
    expect(values.summonedList).toBe("Aucune entreprise ni intervenant marqué comme convoqué à la prochaine réunion.");
  });

  it.each([
    [" Visite ", "Titre CR", "Projet", "Visite"],
    [" ", "Titre CR", "Projet", "Titre CR"],
    [null, " ", "Projet", "Projet"],
    [null, null, " ", "CR 4"],
  ])("meeting title from %j, %j, %j", (title, reportTitle, name, expected) => {
    const report = reportTitle === null ? null : ({ title: reportTitle, fileName: "cr.pdf" } as never);
    const values = buildMeetingMailPlaceholders({ project: project({ name }), meeting: meeting({ title }), report, settings: { mailSignature: "" }, attendees: [] });
    expect(values.meetingTitle).toBe(expected);
  });
});

describe("preparation from the database", () => {
  let env: RepoTestEnv;
  useRepoTestEnvPerTest((opened) => (env = opened));

  it("renders the templates and merges the recipients; escapes only the HTML body", async () => {
    expect(env).toBeDefined();
    const created = await makeProject({ name: "Tilleuls & Co", clientEmail: "client@exemple.fr" });
    await settingsRepository.update("default", { mailDefaultTo: ["Client@Exemple.fr"], mailDefaultCc: ["cc@moe.fr", "bad"], mailBodyIsHtml: true, mailSignature: "<MOE>" });
    const mail = await prepareMeetingMail({
      projectId: created.id,
      meeting: meeting({ projectId: created.id }),
      attendees: [{ name: "Durand", email: "durand@btp.fr", nextMeetingConvocation: "summoned" } as never],
      companies: [{ email: "CLIENT@exemple.fr" }, { email: "durand@btp.fr" }, { email: null }],
      report: null,
    });
    expect(mail.to).toBe("Client@Exemple.fr; durand@btp.fr");
    expect(mail.cc).toBe("cc@moe.fr");
    expect(mail.bcc).toBe("");
    expect(mail.subject).toBe("Tilleuls & Co - Compte rendu de chantier n°4");
    expect(mail.body).toContain("relatif à l'opération Tilleuls &amp; Co.");
    expect(mail.body).toContain("\n- Durand\n");
    expect(mail.body.endsWith("Cordialement,\n\n&lt;MOE&gt;")).toBe(true);
  });

  it("fails without a live project", async () => {
    await expect(prepareMeetingMail({ projectId: "absent", meeting: meeting(), attendees: [], companies: [], report: null })).rejects.toThrow("Chantier introuvable");
  });
});

describe("hand-off", () => {
  it("opens a mailto: address when nothing is to be attached", async () => {
    await harnessControl(harness, "opener.opened");
    expect(await openMailClient({ draft: draft({ to: "a@b.fr", subject: "CR" }), attachmentPaths: [" ", ""] })).toBe("Client mail ouvert.");
    expect(await waitForOpened(harness, 1)).toEqual([{ operation: "open_url", target: "mailto:a@b.fr?subject=CR" }]);
  });

  it("hands the e-mail and its attachment to the host, and passes its refusal on", async () => {
    await mkdir("", { baseDir: "AppData", recursive: true });
    await writeFile("cr-envoi.pdf", new TextEncoder().encode("%PDF"), { baseDir: "AppData" });
    const pdf = `${await appDataDir()}/cr-envoi.pdf`;
    await harnessControl(harness, "email.reset");
    const message = await openMailClient({ draft: draft({ to: "a@b.fr", subject: "CR" }), attachmentPaths: [` ${pdf} `] });
    expect(message.trim()).not.toBe("");
    expect(await harnessControl(harness, "email.launched")).toEqual({ clipboard: [[pdf]], opened: ["mailto:a@b.fr?subject=CR"], shown: [], composed: [] });
    await expect(openMailClient({ draft: draft({ to: "a@b.fr" }), attachmentPaths: [`${await appDataDir()}/absent.pdf`] })).rejects.toMatch(/Pièce jointe introuvable/);
  });
});
