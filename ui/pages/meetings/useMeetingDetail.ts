// What the meeting page reads and writes: the meeting with its project name,
// participants, attendance rows, observations and lots; attendance saves and
// the attendance validation.

import { useCallback, useEffect, useRef, useState } from "react";

import { errorText } from "../../data/db/errors";
import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { meetingAttendeesRepository } from "../../data/repositories/meetingAttendeesRepository";
import { meetingsRepository, type Meeting, type MeetingAttendee } from "../../data/repositories/meetingsRepository";
import type { Observation } from "../../data/repositories/observationRecords";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import type { SaveAttendance } from "../../meetings/attendance/AttendancePanel";

/** What the page has read of the meeting and its project. */
interface Loaded {
  /** Empty when the project is not found. */
  projectName: string;
  meeting: Meeting | null;
  attendees: MeetingAttendee[];
  observations: Observation[];
  lots: Lot[];
  participants: Company[];
}

export interface MeetingDetail extends Loaded {
  loading: boolean;
  /** Why the last load stopped short, or null. */
  loadError: string | null;
  busyCompanyId: string | null;
  validatingAttendance: boolean;
  /** Why the last validation failed, or null. */
  validationError: string | null;
  /** Replaces the meeting (after a save made by a section). */
  setMeeting(meeting: Meeting): void;
  /** Replaces the observations (after a change made in the observations section). */
  setObservations(observations: Observation[]): void;
  saveAttendance: SaveAttendance;
  validateAttendance(): Promise<void>;
}

const NOTHING: Loaded = { projectName: "", meeting: null, attendees: [], observations: [], lots: [], participants: [] };

/**
 * Loads the meeting of the route and everything it works on whenever the ids
 * change; every participant gets its attendance row on the way. A step that
 * fails ends the loading with what was read before it and its text in
 * `loadError`.
 */
export function useMeetingDetail(projectId: string, meetingId: string): MeetingDetail {
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [data, setData] = useState<Loaded>(NOTHING);
  const [busyCompanyId, setBusyCompanyId] = useState<string | null>(null);
  const [validatingAttendance, setValidatingAttendance] = useState(false);
  const [validationError, setValidationError] = useState<string | null>(null);
  const saving = useRef(false);

  useEffect(() => {
    let current = true;
    const update = (patch: Partial<Loaded>) => {
      if (current) setData((previous) => ({ ...previous, ...patch }));
    };
    const load = async () => {
      setLoading(true);
      setLoadError(null);
      setData(NOTHING);
      try {
        const [project, meeting] = await Promise.all([projectsRepository.findById(projectId), meetingsRepository.findById(meetingId)]);
        update({ projectName: project?.name ?? "", meeting });
        if (!meeting) return;
        const participants = await companiesRepository.findParticipantsByProjectId(projectId);
        await meetingAttendeesRepository.ensureCompanyAttendanceRows(meetingId, participants);
        const [attendees, observations, lots] = await Promise.all([
          meetingAttendeesRepository.findByMeetingId(meetingId),
          observationsRepository.findByMeetingId(meetingId),
          lotsRepository.findByProjectId(projectId),
        ]);
        update({ attendees, observations, lots, participants });
      } catch (error) {
        if (current) setLoadError(errorText(error));
      } finally {
        if (current) setLoading(false);
      }
    };
    void load();
    return () => {
      current = false;
    };
  }, [projectId, meetingId]);

  const setMeeting = useCallback((meeting: Meeting) => setData((previous) => ({ ...previous, meeting })), []);
  const setObservations = useCallback((observations: Observation[]) => setData((previous) => ({ ...previous, observations })), []);

  const saveAttendance: SaveAttendance = async (companyId, attendeeId, presence, currentConvocation, nextConvocation) => {
    if (saving.current) return null;
    saving.current = true;
    setBusyCompanyId(companyId);
    try {
      await meetingAttendeesRepository.updateAttendance(attendeeId, {
        presenceStatus: presence,
        currentMeetingConvocation: currentConvocation,
        nextMeetingConvocation: nextConvocation,
      });
      const [attendees, meeting] = await Promise.all([meetingAttendeesRepository.findByMeetingId(meetingId), meetingsRepository.findById(meetingId)]);
      setData((previous) => ({ ...previous, attendees, meeting: meeting ?? previous.meeting }));
      return null;
    } catch (error) {
      return `Enregistrement de la présence impossible : ${errorText(error)}`;
    } finally {
      saving.current = false;
      setBusyCompanyId(null);
    }
  };

  const validateAttendance = async () => {
    if (validatingAttendance || !data.meeting || data.meeting.attendanceReviewedAt) return;
    setValidatingAttendance(true);
    setValidationError(null);
    try {
      await meetingsRepository.markAttendanceReviewed(meetingId);
      const meeting = await meetingsRepository.findById(meetingId);
      if (meeting) setMeeting(meeting);
    } catch (error) {
      setValidationError(`Validation des présences impossible : ${errorText(error)}`);
    } finally {
      setValidatingAttendance(false);
    }
  };

  return { loading, loadError, ...data, busyCompanyId, validatingAttendance, validationError, setMeeting, setObservations, saveAttendance, validateAttendance };
}
