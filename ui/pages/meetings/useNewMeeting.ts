// What the new-meeting page reads and writes: the project's meetings,
// participants and lots, the observations and general photos offered from the
// previous meeting, and the creation with its carry-over.

import { useEffect, useState } from "react";

import { companiesRepository, type Company } from "../../data/repositories/companiesRepository";
import type { Lot } from "../../data/repositories/lotRecords";
import { lotsRepository } from "../../data/repositories/lotsRepository";
import { meetingAttendeesRepository } from "../../data/repositories/meetingAttendeesRepository";
import { meetingsRepository, type Meeting, type MeetingInput } from "../../data/repositories/meetingsRepository";
import type { Observation } from "../../data/repositories/observationRecords";
import { observationsRepository } from "../../data/repositories/observationsRepository";
import { photosRepository } from "../../data/repositories/photosRepository";
import { projectsRepository } from "../../data/repositories/projectsRepository";
import { todayIsoDate } from "../../data/rules/dates";
import type { CarryOverSortMode } from "../../data/rules/observationOrdering";
import { DEFAULT_NEXT_MEETING_TIME, defaultNextMeetingDate, meetingCreateErrorMessage, nextMeetingNumber, observationsToCarry } from "../../meetings/creation/meetingCreation";

export interface NewMeetingForm {
  meetingDate: string;
  title: string;
  nextMeetingDate: string;
  nextMeetingTime: string;
}

export interface CarryOverChoices {
  enableCarryForward: boolean;
  manualSelection: boolean;
  selectedIds: ReadonlySet<string>;
  carryGeneralPhotos: boolean;
  sortMode: CarryOverSortMode;
}

interface Prepared {
  projectName: string;
  meetings: Meeting[];
  companiesById: ReadonlyMap<string, Company>;
  lotsById: ReadonlyMap<string, Lot>;
  previousMeeting: Meeting | null;
  carryObservations: Observation[];
  previousGeneralPhotoCount: number;
}

const NOTHING_PREPARED: Prepared = {
  projectName: "",
  meetings: [],
  companiesById: new Map(),
  lotsById: new Map(),
  previousMeeting: null,
  carryObservations: [],
  previousGeneralPhotoCount: 0,
};

const INITIAL_CHOICES: CarryOverChoices = { enableCarryForward: true, manualSelection: false, selectedIds: new Set(), carryGeneralPhotos: false, sortMode: "business" };

function initialForm(): NewMeetingForm {
  const meetingDate = todayIsoDate();
  return { meetingDate, title: "", nextMeetingDate: defaultNextMeetingDate(meetingDate), nextMeetingTime: DEFAULT_NEXT_MEETING_TIME };
}

/** Reads what the form offers; a failed read ends the preparation with what was read. */
async function prepare(projectId: string, onStep: (patch: Partial<Prepared>) => void): Promise<Observation[]> {
  const [project, meetings, participants, lots] = await Promise.all([
    projectsRepository.findById(projectId),
    meetingsRepository.findByProjectId(projectId),
    companiesRepository.findParticipantsByProjectId(projectId),
    lotsRepository.findByProjectId(projectId),
  ]);
  const previousMeeting = meetings[0] ?? null;
  onStep({
    projectName: project?.name ?? "",
    meetings,
    companiesById: new Map(participants.map((c) => [c.id, c])),
    lotsById: new Map(lots.map((l) => [l.id, l])),
    previousMeeting,
  });
  if (!previousMeeting) return [];
  const [carryObservations, photos] = await Promise.all([
    observationsRepository.findCarryForwardFromMeetingId(previousMeeting.id),
    photosRepository.findByMeetingGeneral(previousMeeting.id),
  ]);
  onStep({ carryObservations, previousGeneralPhotoCount: photos.length });
  return carryObservations;
}

export function useNewMeeting(projectId: string, onCreated: (meeting: Meeting) => void) {
  const [loading, setLoading] = useState(true);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [prepared, setPrepared] = useState<Prepared>(NOTHING_PREPARED);
  const [form, setForm] = useState<NewMeetingForm>(initialForm);
  const [choices, setChoices] = useState<CarryOverChoices>(INITIAL_CHOICES);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setPrepared(NOTHING_PREPARED);
    setChoices(INITIAL_CHOICES);
    prepare(projectId, (patch) => current && setPrepared((previous) => ({ ...previous, ...patch })))
      .then((offered) => current && setChoices({ ...INITIAL_CHOICES, selectedIds: new Set(offered.map((o) => o.id)) }))
      .catch(() => undefined)
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [projectId]);

  const changeForm = (patch: Partial<NewMeetingForm>) =>
    setForm((previous) => ({ ...previous, ...patch, ...(patch.meetingDate !== undefined ? { nextMeetingDate: defaultNextMeetingDate(patch.meetingDate) } : {}) }));
  const changeChoices = (patch: Partial<CarryOverChoices>) => setChoices((previous) => ({ ...previous, ...patch }));
  const toggleSelected = (id: string) =>
    setChoices((previous) => {
      const selectedIds = new Set(previous.selectedIds);
      if (!selectedIds.delete(id)) selectedIds.add(id);
      return { ...previous, selectedIds };
    });

  const submit = async () => {
    if (submitting) return;
    if (form.meetingDate.trim() === "") {
      setError("La date de réunion est obligatoire.");
      return;
    }
    setSubmitting(true);
    setError(null);
    let created: Meeting | null = null;
    try {
      if (!(await projectsRepository.findById(projectId))) throw new Error("Ce chantier n'existe plus localement. Synchronisez puis rouvrez le chantier.");
      const number = nextMeetingNumber(await meetingsRepository.findByProjectId(projectId));
      const fields: MeetingInput = {
        projectId,
        number,
        title: form.title.trim() === "" ? null : form.title.trim(),
        meetingDate: form.meetingDate,
        nextMeetingDate: form.nextMeetingDate === "" ? null : form.nextMeetingDate,
        nextMeetingTime: form.nextMeetingTime === "" ? null : form.nextMeetingTime,
        status: "draft",
      };
      const carried = observationsToCarry(prepared.carryObservations, choices);
      const previous = prepared.previousMeeting;
      created =
        previous && (carried.length > 0 || choices.carryGeneralPhotos)
          ? await meetingsRepository.createWithCarryForward(fields, carried, previous.id, { carryForwardMeetingPhotos: choices.carryGeneralPhotos })
          : await meetingsRepository.create(fields);
      await meetingAttendeesRepository.ensureCompanyAttendanceRows(created.id, await companiesRepository.findParticipantsByProjectId(projectId));
      onCreated(created);
    } catch (failure) {
      // The meeting exists once created: open it rather than offer a second creation. Its page makes the attendance rows again.
      if (created) onCreated(created);
      else setError(meetingCreateErrorMessage(failure));
    } finally {
      setSubmitting(false);
    }
  };

  return {
    loading,
    submitting,
    error,
    ...prepared,
    shownNumber: nextMeetingNumber(prepared.meetings),
    form,
    changeForm,
    choices,
    changeChoices,
    toggleSelected,
    submit,
  };
}

export type NewMeeting = ReturnType<typeof useNewMeeting>;
