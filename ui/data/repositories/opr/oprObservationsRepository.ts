// Reservations of inspection sessions, their state machine and their
// append-only event log: every creation and every move writes exactly one
// event, in the same transaction as the reservation's row.

import type { DbAdapter, Row } from "../../db/dbAdapter";
import { newId, nowIso } from "../../db/ids";
import { notifyMutationOn } from "../../db/mutations";
import { withRowUpdate } from "../../db/serial";
import { withTransaction } from "../../db/transaction";
import { boundRepository, type DbSource } from "../dbSource";
import { orNull } from "../rowValues";
import { mapOprObservationEventRow, mapOprObservationRow, type OprEventType, type OprObservation, type OprObservationEvent, type OprObservationStatus } from "./oprRecords";
import type { OprInput } from "./oprRepository";

/** The allowed moves of a reservation; every other pair is refused, a move to the same state included. */
export const OPR_OBSERVATION_TRANSITIONS: Readonly<Record<OprObservationStatus, readonly OprObservationStatus[]>> = {
  open: ["correction_declared", "disputed", "cancelled"],
  correction_declared: ["to_check", "disputed", "cancelled"],
  to_check: ["lifted", "insufficient_rework", "disputed", "cancelled"],
  insufficient_rework: ["correction_declared", "to_check", "disputed", "cancelled"],
  disputed: ["open", "correction_declared", "to_check", "cancelled"],
  lifted: [],
  cancelled: [],
};

const EVENT_TYPE_FOR: Readonly<Record<OprObservationStatus, OprEventType>> = {
  correction_declared: "correction_declared",
  to_check: "control_requested",
  insufficient_rework: "control_rejected",
  disputed: "disputed",
  open: "updated",
  lifted: "lifted",
  cancelled: "cancelled",
};

/** The event type that a move to `toStatus` writes. */
export function oprEventTypeFor(toStatus: OprObservationStatus): OprEventType {
  return EVENT_TYPE_FOR[toStatus];
}

/** The input of a move. */
export interface OprStatusTransition {
  toStatus: OprObservationStatus;
  commandId?: string | null;
  comment?: string | null;
  controllerName?: string | null;
  occurredAt?: string | null;
  participantId?: string | null;
}

const nonBlank = (value: string | null | undefined): boolean => typeof value === "string" && value.trim() !== "";

/** The first failing message of a move, or null. */
export function validateOprTransition(
  from: OprObservationStatus,
  to: OprObservationStatus,
  comment: string | null | undefined,
  controllerName: string | null | undefined,
  occurredAt: string | null | undefined,
): string | null {
  if (!(OPR_OBSERVATION_TRANSITIONS[from] ?? []).includes(to)) return `Transition OPR interdite : ${from} → ${to}.`;
  if (to === "cancelled" && !nonBlank(comment)) return "Un motif est obligatoire pour annuler une observation OPR.";
  if (to === "lifted") {
    if (!nonBlank(controllerName)) return "L'identité du contrôleur est obligatoire pour lever une réserve.";
    if (!nonBlank(comment)) return "Un commentaire de contrôle est obligatoire pour lever une réserve.";
    if (!nonBlank(occurredAt)) return "La date du contrôle est obligatoire pour lever une réserve.";
  }
  return null;
}

export function assertValidOprTransition(...args: Parameters<typeof validateOprTransition>): void {
  const message = validateOprTransition(...args);
  if (message) throw new Error(message);
}

export interface OprObservationEventInput {
  commandId: string;
  baseVersion: number;
  observationId: string;
  participantId?: string | null;
  eventType: OprEventType;
  fromStatus?: OprObservationStatus | null;
  toStatus?: OprObservationStatus | null;
  comment?: string | null;
  controllerName?: string | null;
  occurredAt: string;
}

/** Inserts an event on the given handle (the caller's transaction) and reads it back; sends no notice. */
export async function insertOprObservationEvent(db: DbAdapter, input: OprObservationEventInput): Promise<OprObservationEvent> {
  const id = await newId();
  const now = nowIso();
  await db.runAsync(
    "INSERT INTO opr_observation_events (id, command_id, base_version, observation_id, participant_id, event_type, from_status, to_status, comment, controller_name, occurred_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
    [
      id,
      input.commandId,
      input.baseVersion,
      input.observationId,
      orNull(input.participantId),
      input.eventType,
      orNull(input.fromStatus),
      orNull(input.toStatus),
      orNull(input.comment),
      orNull(input.controllerName),
      input.occurredAt,
      now,
      now,
    ],
  );
  const row = await db.getFirstAsync<Row>("SELECT * FROM opr_observation_events WHERE id = ?;", [id]);
  if (!row) throw new Error("Création événement OPR impossible");
  return mapOprObservationEventRow(row);
}

export const oprObservationEventsRepository = boundRepository((source: DbSource) => ({
  async findByCommandId(commandId: string): Promise<OprObservationEvent | null> {
    const row = await (await source()).getFirstAsync<Row>("SELECT * FROM opr_observation_events WHERE command_id=?;", [commandId]);
    return row ? mapOprObservationEventRow(row) : null;
  },
  /** The reservation's events, oldest first. */
  async findByObservationId(observationId: string): Promise<OprObservationEvent[]> {
    const rows = await (await source()).getAllAsync<Row>("SELECT * FROM opr_observation_events WHERE observation_id=? ORDER BY occurred_at, created_at, id;", [observationId]);
    return rows.map(mapOprObservationEventRow);
  },
  /** Inserts the event on the current handle. Reported. */
  async create(input: OprObservationEventInput): Promise<OprObservationEvent> {
    const db = await source();
    const event = await insertOprObservationEvent(db, input);
    notifyMutationOn(db, "opr_observation_event", event.id, "upsert");
    return event;
  },
}));

/** A reservation as its creator gives it; optional texts and links may be left out. */
export type OprObservationInput = Pick<OprInput<OprObservation>, "sessionId" | "sequence" | "nature"> & Partial<OprInput<OprObservation>>;

const firstPresent = (...values: (string | null | undefined)[]): string | null => {
  for (const value of values) if (value !== null && value !== undefined) return value;
  return null;
};

/** The business columns of a reservation row (all but id, status, times and sync columns), with the text fallbacks. */
const OBSERVATION_COLUMNS = [
  "session_id",
  "location_id",
  "lot_id",
  "company_id",
  "sequence",
  "title",
  "description",
  "source_observation_id",
  "public_reference",
  "finding_text",
  "required_correction_text",
  "enterprise_response",
  "contractual_reference",
  "lot_label_snapshot",
  "company_name_snapshot",
  "location_label_snapshot",
  "location_free_text",
  "observed_at",
  "nature",
  "severity",
  "accountability",
  "due_at",
  "correction_declared_at",
  "lifted_at",
  "display_order",
] as const;

function observationValues(o: OprObservationInput): unknown[] {
  const title = [o.title, o.findingText, o.publicReference].find((v) => typeof v === "string" && v !== "") ?? "Observation OPR";
  return [
    o.sessionId,
    orNull(o.locationId),
    orNull(o.lotId),
    orNull(o.companyId),
    o.sequence,
    title,
    firstPresent(o.description, o.requiredCorrectionText, o.findingText),
    orNull(o.sourceObservationId),
    orNull(o.publicReference),
    firstPresent(o.findingText, o.description, o.title),
    firstPresent(o.requiredCorrectionText, o.description),
    orNull(o.enterpriseResponse),
    orNull(o.contractualReference),
    orNull(o.lotLabelSnapshot),
    orNull(o.companyNameSnapshot),
    orNull(o.locationLabelSnapshot),
    orNull(o.locationFreeText),
    orNull(o.observedAt),
    o.nature,
    o.severity ?? "minor",
    o.accountability ?? "to_confirm",
    orNull(o.dueAt),
    orNull(o.correctionDeclaredAt),
    orNull(o.liftedAt),
    o.displayOrder ?? 0,
  ];
}

function makeOprObservationsRepository(source: DbSource) {
  const readLive = async (db: DbAdapter, id: string): Promise<OprObservation | null> => {
    const row = await db.getFirstAsync<Row>("SELECT * FROM opr_observations WHERE id=? AND deleted_at IS NULL;", [id]);
    return row ? mapOprObservationRow(row) : null;
  };

  const repo = {
    findById: async (id: string): Promise<OprObservation | null> => readLive(await source(), id),
    /** The session's live reservations in display order, then sequence. */
    async findBySessionId(sessionId: string): Promise<OprObservation[]> {
      const rows = await (await source()).getAllAsync<Row>("SELECT * FROM opr_observations WHERE session_id=? AND deleted_at IS NULL ORDER BY display_order, sequence;", [sessionId]);
      return rows.map(mapOprObservationRow);
    },
    /** Inserts the reservation (under `id` when given, else a new one) and its created event in one transaction. Reported (reservation, then event). */
    async create(input: OprObservationInput, id?: string): Promise<OprObservation> {
      const db = await source();
      id ??= await newId();
      const commandId = await newId();
      const now = nowIso();
      const status = input.status ?? "open";
      const event = await withTransaction(db, async (tx) => {
        const columns = ["id", ...OBSERVATION_COLUMNS, "status", "created_at", "updated_at"];
        await tx.runAsync(`INSERT INTO opr_observations (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")});`, [id, ...observationValues(input), status, now, now]);
        return insertOprObservationEvent(tx, { commandId, baseVersion: 0, observationId: id, eventType: "created", fromStatus: null, toStatus: status, occurredAt: now });
      });
      const created = await readLive(db, id);
      if (!created) throw new Error("Création observation OPR impossible");
      notifyMutationOn(db, "opr_observation", id, "upsert");
      notifyMutationOn(db, "opr_observation_event", event.id, "upsert");
      return created;
    },
    /** Merges the patch over the live reservation; a status in the patch is refused. No event. Reported. */
    async update(id: string, patch: Partial<OprObservation>): Promise<OprObservation | null> {
      if (patch.status !== undefined) throw new Error("Utiliser transitionStatus pour modifier le statut OPR.");
      return withRowUpdate(await source(), async (db) => {
        const current = await readLive(db, id);
        if (!current) return null;
        const next = { ...current, ...patch };
        await db.runAsync(`UPDATE opr_observations SET ${OBSERVATION_COLUMNS.map((c) => `${c}=?`).join(", ")}, updated_at=? WHERE id=? AND deleted_at IS NULL;`, [
          ...observationValues(next),
          nowIso(),
          id,
        ]);
        notifyMutationOn(db, "opr_observation", id, "upsert");
        return readLive(db, id);
      });
    },
    /**
     * Moves the live reservation and writes its event in one transaction.
     * A command id already used for this reservation replays: the
     * reservation is returned as it is, nothing written. The move is judged
     * on the status read inside the transaction. Null when there is none.
     */
    async transitionStatus(id: string, transition: OprStatusTransition): Promise<OprObservation | null> {
      const db = await source();
      if (!(await readLive(db, id))) return null;
      const commandId = nonBlank(transition.commandId) ? transition.commandId!.trim() : await newId();
      const replayed = await oprObservationEventsRepository.using(db).findByCommandId(commandId);
      if (replayed) {
        if (replayed.observationId !== id) throw new Error("La commande OPR est déjà associée à une autre observation.");
        return readLive(db, id);
      }
      const occurredAt = transition.occurredAt ?? nowIso();
      const event = await withTransaction(db, async (tx) => {
        const current = await readLive(tx, id);
        if (!current) return null;
        assertValidOprTransition(current.status, transition.toStatus, transition.comment, transition.controllerName, occurredAt);
        const correctionDeclaredAt = transition.toStatus === "correction_declared" ? occurredAt : current.correctionDeclaredAt;
        const liftedAt = transition.toStatus === "lifted" ? occurredAt : current.liftedAt;
        await tx.runAsync("UPDATE opr_observations SET status=?, correction_declared_at=?, lifted_at=?, updated_at=? WHERE id=? AND deleted_at IS NULL;", [
          transition.toStatus,
          correctionDeclaredAt,
          liftedAt,
          occurredAt,
          id,
        ]);
        return insertOprObservationEvent(tx, {
          commandId,
          baseVersion: current.cloudVersion,
          observationId: id,
          participantId: transition.participantId,
          eventType: oprEventTypeFor(transition.toStatus),
          fromStatus: current.status,
          toStatus: transition.toStatus,
          comment: transition.comment,
          controllerName: transition.controllerName,
          occurredAt,
        });
      });
      if (!event) return null;
      notifyMutationOn(db, "opr_observation", id, "upsert");
      notifyMutationOn(db, "opr_observation_event", event.id, "upsert");
      return readLive(db, id);
    },
    /** Soft-deletes the live reservation; its events stay. Reported. */
    async softDelete(id: string): Promise<void> {
      const now = nowIso();
      const db = await source();
      await db.runAsync("UPDATE opr_observations SET deleted_at=?, updated_at=? WHERE id=? AND deleted_at IS NULL;", [now, now, id]);
      notifyMutationOn(db, "opr_observation", id, "delete");
    },
  };
  return repo;
}

export const oprObservationsRepository = boundRepository(makeOprObservationsRepository);
