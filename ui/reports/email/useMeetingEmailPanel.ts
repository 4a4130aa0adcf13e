// What the e-mail section of the meeting page shows and does: the five fields
// filled from the stored draft or prepared from the meeting, saved as the
// meeting's draft after each pause in typing, copied, and handed to the mail
// client; the hand-off marks the report and the meeting as sent.

import { useCallback, useEffect, useRef, useState } from "react";
import { aiClient } from "../../assist/aiClient";
import { AI_QUOTA_REACHED_TEXT, callAiForText } from "../../assist/aiProposals";
import { useAiQuota } from "../../assist/useAiQuota";
import { aiFlagOn, useAppSettings } from "../../assist/useAppSettings";
import type { Company } from "../../data/repositories/companiesRepository";
import type { Meeting, MeetingAttendee } from "../../data/repositories/meetingRecords";
import { meetingsRepository } from "../../data/repositories/meetingsRepository";
import { reportsRepository, type Report } from "../../data/repositories/reportsRepository";
import { settingsRepository } from "../../data/repositories/settingsRepository";
import { assertReportPdfExists, markReportSent, revealInFolder, toNativeAbsolutePath } from "../reportFileActions";
import { isLegacyMailDraft, loadMailDraft, saveMailDraft } from "./mailDraftStorage";
import { copyMailToClipboard, openMailClient, prepareMeetingMail, type MailDraft } from "./meetingEmailPreparationService";
import { buildMeetingSummaryPrompt, insertSummaryIntoBody, SUMMARY_HEADING } from "./meetingSummary";

export const DRAFT_SAVE_DELAY_MS = 500;

/**
 * The hand-off's answer with `sentence` added to its first line: the lines
 * after it name the files to attach by hand, and each must stay whole.
 */
function withSentenceAfterFirstLine(message: string, sentence: string): string {
  const end = message.indexOf("\n");
  if (end < 0) return `${message} ${sentence}`;
  return `${message.slice(0, end)} ${sentence}${message.slice(end)}`;
}

export interface MeetingEmailPanelProps {
  projectId: string;
  meetingId: string;
  meeting: Meeting;
  attendees: ReadonlyArray<MeetingAttendee>;
  companies: ReadonlyArray<Company>;
  isActive: boolean;
  /** Receives the meeting once its status is "sent", so that the page (and its header form) does not keep the former status. */
  onMeetingChange?(meeting: Meeting): void;
}

export type MailField = keyof MailDraft;

const EMPTY_DRAFT: MailDraft = { to: "", cc: "", bcc: "", subject: "", body: "" };

/** The banner text of a failure: its message, the text itself, else "Action impossible.". */
export function emailPanelErrorText(failure: unknown): string {
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return "Action impossible.";
}

export function useMeetingEmailPanel({ projectId, meetingId, meeting, attendees, companies, isActive, onMeetingChange }: MeetingEmailPanelProps) {
  const [report, setReport] = useState<Report | null>(null);
  const [fields, setFields] = useState<MailDraft>(EMPTY_DRAFT);
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusy] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [infoText, setInfoText] = useState<string | null>(null);
  const [summarising, setSummarising] = useState(false);
  const quota = useAiQuota();
  const { settings } = useAppSettings();
  const bodyRef = useRef<HTMLTextAreaElement | null>(null);
  const current = useRef({ meetingId });
  current.current.meetingId = meetingId;

  useEffect(() => {
    setLoaded(false);
    setFields(EMPTY_DRAFT);
  }, [meetingId]);

  const prepare = useCallback(
    (latest: Report | null) => prepareMeetingMail({ projectId, meeting, attendees: [...attendees], companies, report: latest }),
    [projectId, meeting, attendees, companies],
  );

  useEffect(() => {
    if (!isActive) return;
    let cancelled = false;
    void (async () => {
      try {
        const latest = await reportsRepository.findLatestByMeetingId(meetingId);
        if (cancelled) return;
        setReport(latest);
        if (meeting.id !== meetingId) return;
        const stored = loadMailDraft(meetingId);
        const next = stored && !isLegacyMailDraft(stored) ? stored : await prepare(latest);
        if (cancelled) return;
        setFields(next);
        setLoaded(true);
      } catch (error) {
        if (!cancelled) setErrorText(emailPanelErrorText(error));
      }
    })();
    return () => {
      cancelled = true;
    };
    // Filled again when the meeting, its attendees or the companies change while open.
  }, [isActive, meetingId, meeting, attendees, companies, prepare]);

  // The quota may have been used elsewhere on the page since it was read: read it again when the section opens.
  const wasActive = useRef(isActive);
  const { refresh: refreshQuota } = quota;
  useEffect(() => {
    if (isActive && !wasActive.current) void refreshQuota();
    wasActive.current = isActive;
  }, [isActive, refreshQuota]);

  const pendingSave = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    if (!loaded) return;
    const timer = setTimeout(() => saveMailDraft(meetingId, fields), DRAFT_SAVE_DELAY_MS);
    pendingSave.current = timer;
    return () => clearTimeout(timer);
  }, [loaded, meetingId, fields]);

  const setField = useCallback((field: MailField, value: string) => setFields((previous) => ({ ...previous, [field]: value })), []);

  /** Runs an action with the error banner cleared; shows its information only when it succeeds. */
  const run = useCallback(async (action: () => Promise<string>) => {
    setBusy(true);
    setErrorText(null);
    setInfoText(null);
    try {
      setInfoText(await action());
    } catch (error) {
      setErrorText(emailPanelErrorText(error));
    } finally {
      setBusy(false);
    }
  }, []);

  const prefill = useCallback(
    () =>
      run(async () => {
        const prepared = await prepare(report);
        setFields(prepared);
        setLoaded(true);
        // A save of the fields as they were, still waiting, must not overwrite the prefilled draft.
        clearTimeout(pendingSave.current);
        saveMailDraft(meetingId, prepared);
        return "Email prérempli depuis la réunion.";
      }),
    [run, prepare, report, meetingId],
  );

  const copy = useCallback(
    () =>
      run(async () => {
        await copyMailToClipboard(fields);
        return "Préparation email copiée.";
      }),
    [run, fields],
  );

  const openClient = useCallback(
    () =>
      run(async () => {
        // The meeting handed back below refills the fields from the stored draft: store the latest edits first.
        saveMailDraft(meetingId, fields);
        const settings = await settingsRepository.create();
        let attachments: string[] = [];
        if (settings.mailAttachPdfByDefault && report) {
          await assertReportPdfExists(report);
          attachments = [await toNativeAbsolutePath(report.localPdfUri)];
        }
        const message = await openMailClient({ draft: fields, attachmentPaths: attachments });
        let marked = false;
        if (report) {
          const sent = await markReportSent(report.id);
          if (sent) setReport(sent);
          marked = true;
        }
        const sentMeeting = await meetingsRepository.update(meetingId, { status: "sent" });
        if (sentMeeting) onMeetingChange?.(sentMeeting);
        return marked ? withSentenceAfterFirstLine(message, "Rapport marqué comme envoyé.") : message;
      }),
    [run, fields, report, meetingId, onMeetingChange],
  );

  /** Asks the cloud service for a summary of the meeting and puts it in the body; a failure leaves the body as it was. */
  const addSummary = useCallback(async () => {
    if (quota.quotaExhausted) {
      setErrorText("Quota IA atteint pour ce mois.");
      return;
    }
    const forMeeting = meetingId;
    setSummarising(true);
    setErrorText(null);
    setInfoText(null);
    try {
      const prompt = await buildMeetingSummaryPrompt(forMeeting);
      const summary = await callAiForText(() => aiClient.meetingSummary(prompt));
      // An answer that comes back after a switch to another meeting belongs to no field shown now.
      if (current.current.meetingId !== forMeeting) return;
      // Applied to the body as it is now, so that what was typed while waiting stays.
      setFields((previous) => ({ ...previous, body: insertSummaryIntoBody(previous.body, summary) }));
      void quota.refresh();
      setInfoText("Synthèse IA insérée dans le corps du mail.");
      requestAnimationFrame(() => {
        const field = bodyRef.current;
        if (!field) return;
        field.focus();
        const start = field.value.indexOf(SUMMARY_HEADING);
        if (start >= 0) field.setSelectionRange(start, field.value.length);
      });
    } catch (error) {
      const text = emailPanelErrorText(error);
      setErrorText(text);
      // A refusal for quota: the quota line reads it again and says so.
      if (text === AI_QUOTA_REACHED_TEXT) void quota.refresh();
    } finally {
      setSummarising(false);
    }
  }, [quota, meetingId]);

  const revealAttachments = useCallback(
    () =>
      run(async () => {
        if (report) await revealInFolder(report.localPdfUri);
        return "Dossier ouvert.";
      }),
    [run, report],
  );

  return {
    report,
    fields,
    loaded,
    busy,
    errorText,
    infoText,
    setField,
    prefill,
    copy,
    openClient,
    revealAttachments,
    quota,
    summaryOffered: aiFlagOn(settings, "enableAiSummary"),
    summarising,
    addSummary,
    bodyRef,
    dismissError: () => setErrorText(null),
    dismissInfo: () => setInfoText(null),
  };
}

export type MeetingEmailPanelState = ReturnType<typeof useMeetingEmailPanel>;
