// What the preparation section writes of the people and places of a session.

import { trimOrNull } from "../../data/db/ids";
import type { OprAttendanceStatus, OprLocation, OprParticipant, OprParticipantCategory } from "../../data/repositories/opr/oprRecords";
import { oprLocationsRepository, oprParticipantsRepository } from "../../data/repositories/opr/oprRepository";
import { requireText } from "../sessionService";

/** The trimmed value; blank fails with the label followed by " est obligatoire.". */
export function requireNonBlank(label: string, value: string | null | undefined): string {
  return requireText(value, label);
}

export interface NewOprParticipant {
  sessionId: string;
  name: string;
  role?: string | null;
  email?: string | null;
  category?: OprParticipantCategory;
  attendanceStatus?: OprAttendanceStatus;
}

export type OprParticipantPatch = Partial<Pick<OprParticipant, "name" | "role" | "email" | "category" | "attendanceStatus">>;

/** A participant without company link, whose role and e-mail snapshots are the role and e-mail given. */
export async function createOprParticipant(input: NewOprParticipant): Promise<OprParticipant> {
  const name = requireNonBlank("Le nom", input.name);
  const sessionId = requireNonBlank("La session", input.sessionId);
  const role = trimOrNull(input.role);
  const email = trimOrNull(input.email);
  return oprParticipantsRepository.create({
    sessionId,
    companyId: null,
    category: input.category ?? "enterprise",
    name,
    role,
    email,
    attendanceStatus: input.attendanceStatus ?? "unspecified",
    representedBy: null,
    companyNameSnapshot: null,
    roleSnapshot: role,
    emailSnapshot: email,
    convokedAt: null,
    convocationReference: null,
    convocationProofNote: null,
    remarks: null,
  });
}

/** Changes the live participant; a name, when given, must not be blank and is stored as typed. Null when there is none. */
export async function updateOprParticipant(id: string, patch: OprParticipantPatch): Promise<OprParticipant | null> {
  requireNonBlank("Le participant", id);
  if (patch.name !== undefined) requireNonBlank("Le nom", patch.name);
  return oprParticipantsRepository.update(id, patch);
}

export interface NewOprLocation {
  sessionId: string;
  code?: string | null;
  name: string;
  parentId?: string | null;
  path?: string | null;
  displayOrder?: number;
}

/** A location placed after the session's live ones (display order 1 + the highest). */
export async function createOprLocation(input: NewOprLocation): Promise<OprLocation> {
  const sessionId = requireNonBlank("La session", input.sessionId);
  const live = await oprLocationsRepository.findBySessionId(sessionId);
  return oprLocationsRepository.create({
    sessionId,
    parentId: input.parentId ?? null,
    code: trimOrNull(input.code),
    name: requireNonBlank("Le nom", input.name),
    path: trimOrNull(input.path),
    displayOrder: input.displayOrder ?? 1 + live.reduce((top, location) => Math.max(top, location.displayOrder), 0),
  });
}

/** Changes the live location's code or name (a name, when given, must not be blank). Null when there is none. */
export async function updateOprLocation(id: string, patch: Partial<Pick<OprLocation, "code" | "name">>): Promise<OprLocation | null> {
  requireNonBlank("La localisation", id);
  if (patch.name !== undefined) requireNonBlank("Le nom", patch.name);
  return oprLocationsRepository.update(id, patch);
}
