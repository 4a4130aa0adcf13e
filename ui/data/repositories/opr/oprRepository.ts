// The soft-deletable inspection tables (sessions, places, participants,
// documents with their versions, media): one generic repository made from a
// fixed table description. Table, column and ORDER BY texts come only from
// the descriptions below; every value is a bound parameter.

import { getDb } from "../../account/accountDb";
import type { Row } from "../../db/dbAdapter";
import { newId, nowIso } from "../../db/ids";
import { notifyMutationOn } from "../../db/mutations";
import { boundRepository, updateInOneStep, type DbSource } from "../dbSource";
import { orNull } from "../rowValues";
import {
  mapOprDocumentRow,
  mapOprDocumentVersionRow,
  mapOprLocationRow,
  mapOprMediaRow,
  mapOprParticipantRow,
  mapOprSessionRow,
  type OprDocument,
  type OprDocumentVersion,
  type OprEntity,
  type OprLocation,
  type OprMedia,
  type OprParticipant,
  type OprRowMeta,
  type OprSession,
} from "./oprRecords";

/** A record as a caller creates it: no id, synchronisation or time fields. */
export type OprInput<T> = Omit<T, "id" | keyof OprRowMeta>;

export interface OprTableDescription<T> {
  entity: OprEntity;
  table: string;
  parentColumn: string;
  orderBy: string;
  map(row: Row): T;
  /** The business columns written by insert and update, in the order of `values`. */
  columns: readonly string[];
  values(record: OprInput<T>): unknown[];
  createError: string;
}

/**
 * Inserts id, the description's columns and both times (one instant) as one
 * statement; yields the id. A new id and the current instant unless the
 * caller gives its own.
 */
export async function insertOprRecord<T>(
  db: Awaited<ReturnType<DbSource>>,
  target: OprTableDescription<T>,
  input: OprInput<T>,
  identity?: { id: string; now: string },
): Promise<string> {
  const id = identity?.id ?? (await newId());
  const now = identity?.now ?? nowIso();
  const columns = ["id", ...target.columns, "created_at", "updated_at"];
  await db.runAsync(`INSERT INTO ${target.table} (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")});`, [id, ...target.values(input), now, now]);
  return id;
}

/** The generic operations over one soft-deletable table. */
export function createOprRepository<T extends { id: string }>(target: OprTableDescription<T>, source: DbSource) {
  const repo = {
    /** The live row, mapped, or null. */
    async findById(id: string): Promise<T | null> {
      const row = await (await source()).getFirstAsync<Row>(`SELECT * FROM ${target.table} WHERE id=? AND deleted_at IS NULL;`, [id]);
      return row ? target.map(row) : null;
    },
    /** The live rows of the parent, in the table's order. */
    async findByParentId(parentId: string): Promise<T[]> {
      const rows = await (await source()).getAllAsync<Row>(`SELECT * FROM ${target.table} WHERE ${target.parentColumn}=? AND deleted_at IS NULL ORDER BY ${target.orderBy};`, [parentId]);
      return rows.map(target.map);
    },
    /** Inserts the record; fails with the table's message when it cannot be read back. Reported. */
    async create(input: OprInput<T>): Promise<T> {
      const db = await source();
      const id = await insertOprRecord(db, target, input);
      const created = await repo.findById(id);
      if (!created) throw new Error(target.createError);
      notifyMutationOn(db, target.entity, id, "upsert");
      return created;
    },
    /** Merges the patch over the live record and rewrites every listed column; null (nothing written) when there is none. Reported. */
    update(id: string, patch: Partial<T>): Promise<T | null> {
      return updateInOneStep(source, (own) => createOprRepository(target, own), async (own, db) => {
        const current = await own.findById(id);
        if (!current) return null;
        const next = { ...current, ...patch } as T & OprInput<T>;
        await db.runAsync(`UPDATE ${target.table} SET ${target.columns.map((c) => `${c}=?`).join(", ")}, updated_at=? WHERE id=? AND deleted_at IS NULL;`, [...target.values(next), nowIso(), id]);
        notifyMutationOn(db, target.entity, id, "upsert");
        return own.findById(id);
      });
    },
    /** Soft-deletes the live row. Reported, even when no row changed. */
    async softDelete(id: string): Promise<void> {
      const now = nowIso();
      const db = await source();
      await db.runAsync(`UPDATE ${target.table} SET deleted_at=?, updated_at=? WHERE id=? AND deleted_at IS NULL;`, [now, now, id]);
      notifyMutationOn(db, target.entity, id, "delete");
    },
  };
  return repo;
}

/** The fields of a new session that start empty: its times, state notes and reception proposal. */
export const OPR_SESSION_EMPTY_FIELDS = {
  startedAt: null,
  closedAt: null,
  workState: null,
  testsState: null,
  doeState: null,
  cleaningState: null,
  siteClearanceState: null,
  receptionProposal: null,
  proposedCompletionAt: null,
} as const satisfies Partial<OprSession>;

export const OPR_SESSIONS_TABLE: OprTableDescription<OprSession> = {
  entity: "opr_session",
  table: "opr_sessions",
  parentColumn: "project_id",
  orderBy: "sequence DESC",
  map: mapOprSessionRow,
  columns: [
    "project_id",
    "sequence",
    "reference",
    "title",
    "status",
    "scheduled_at",
    "started_at",
    "closed_at",
    "notes",
    "inspection_scope",
    "work_state",
    "tests_state",
    "doe_state",
    "cleaning_state",
    "site_clearance_state",
    "reception_proposal",
    "proposed_completion_at",
  ],
  values: (s) => [
    s.projectId,
    s.sequence,
    s.reference,
    orNull(s.title),
    s.status,
    orNull(s.scheduledAt),
    orNull(s.startedAt),
    orNull(s.closedAt),
    orNull(s.notes),
    orNull(s.inspectionScope),
    orNull(s.workState),
    orNull(s.testsState),
    orNull(s.doeState),
    orNull(s.cleaningState),
    orNull(s.siteClearanceState),
    orNull(s.receptionProposal),
    orNull(s.proposedCompletionAt),
  ],
  createError: "Création session OPR impossible",
};

export const OPR_LOCATIONS_TABLE: OprTableDescription<OprLocation> = {
  entity: "opr_location",
  table: "opr_locations",
  parentColumn: "session_id",
  orderBy: "display_order, name",
  map: mapOprLocationRow,
  columns: ["session_id", "parent_id", "code", "name", "path", "display_order"],
  values: (l) => [l.sessionId, orNull(l.parentId), orNull(l.code), l.name, orNull(l.path), l.displayOrder ?? 0],
  createError: "Création localisation OPR impossible",
};

export const OPR_PARTICIPANTS_TABLE: OprTableDescription<OprParticipant> = {
  entity: "opr_participant",
  table: "opr_participants",
  parentColumn: "session_id",
  orderBy: "category, name",
  map: mapOprParticipantRow,
  columns: [
    "session_id",
    "company_id",
    "category",
    "name",
    "role",
    "email",
    "attendance_status",
    "represented_by",
    "company_name_snapshot",
    "role_snapshot",
    "email_snapshot",
    "convoked_at",
    "convocation_reference",
    "convocation_proof_note",
    "remarks",
  ],
  values: (p) => [
    p.sessionId,
    orNull(p.companyId),
    p.category,
    p.name,
    orNull(p.role),
    orNull(p.email),
    p.attendanceStatus ?? "unspecified",
    orNull(p.representedBy),
    orNull(p.companyNameSnapshot),
    p.roleSnapshot ?? p.role ?? null,
    p.emailSnapshot ?? p.email ?? null,
    orNull(p.convokedAt),
    orNull(p.convocationReference),
    orNull(p.convocationProofNote),
    orNull(p.remarks),
  ],
  createError: "Création participant OPR impossible",
};

export const OPR_DOCUMENTS_TABLE: OprTableDescription<OprDocument> = {
  entity: "opr_document",
  table: "opr_documents",
  parentColumn: "session_id",
  orderBy: "created_at DESC",
  map: mapOprDocumentRow,
  columns: ["session_id", "company_id", "document_type", "scope", "title"],
  values: (d) => [d.sessionId, orNull(d.companyId), d.documentType, d.scope ?? "global", d.title],
  createError: "Création document OPR impossible",
};

export const OPR_MEDIA_TABLE: OprTableDescription<OprMedia> = {
  entity: "opr_media",
  table: "opr_media",
  parentColumn: "session_id",
  orderBy: "created_at",
  map: mapOprMediaRow,
  columns: ["session_id", "observation_id", "document_version_id", "usage", "local_uri", "file_name", "mime_type", "size_bytes", "caption"],
  values: (m) => [m.sessionId, orNull(m.observationId), orNull(m.documentVersionId), m.usage ?? "other", m.localUri, m.fileName, orNull(m.mimeType), orNull(m.sizeBytes), orNull(m.caption)],
  createError: "Création média OPR impossible",
};

function withSessionReads<T extends { id: string }>(target: OprTableDescription<T>, source: DbSource) {
  const base = createOprRepository(target, source);
  return { ...base, findBySessionId: base.findByParentId };
}

export const oprSessionsRepository = boundRepository((source) => {
  const base = createOprRepository(OPR_SESSIONS_TABLE, source);
  return { ...base, findByProjectId: base.findByParentId };
});

export const oprLocationsRepository = boundRepository((source) => withSessionReads(OPR_LOCATIONS_TABLE, source));

export const oprParticipantsRepository = boundRepository((source) => withSessionReads(OPR_PARTICIPANTS_TABLE, source));

export interface OprDocumentVersionInput {
  documentId: string;
  versionNumber: number;
  localUri: string;
  fileName: string;
  contentHash?: string | null;
  generatedAt: string;
  deliveryConfirmedAt?: string | null;
  signedAt?: string | null;
}

/**
 * True when a version of the document carries a delivery confirmation or a
 * signing date, or has a confirmed delivery or any signature row (refusals
 * and absences count). A document without versions is not locked.
 */
export async function isOprDocumentLocked(documentId: string, source: DbSource = getDb): Promise<boolean> {
  const row = await (await source()).getFirstAsync<Row>(
    `SELECT EXISTS (
       SELECT 1 FROM opr_document_versions v
        WHERE v.document_id = ?
          AND (v.delivery_confirmed_at IS NOT NULL OR v.signed_at IS NOT NULL
               OR EXISTS (SELECT 1 FROM opr_deliveries dl WHERE dl.document_version_id = v.id AND dl.status = 'sent_confirmed')
               OR EXISTS (SELECT 1 FROM opr_signatures sg WHERE sg.document_version_id = v.id))
     ) AS locked;`,
    [documentId],
  );
  return Number(row?.locked ?? 0) === 1;
}

export const oprDocumentsRepository = boundRepository((source) => {
  const base = withSessionReads(OPR_DOCUMENTS_TABLE, source);
  const refuseWhenLocked = async (id: string) => {
    if (await isOprDocumentLocked(id, source)) throw new Error("Document OPR immuable après diffusion ou signature.");
  };
  const repo = {
    ...base,
    /** Refused once the document is locked; otherwise the generic update. */
    async update(id: string, patch: Partial<OprDocument>): Promise<OprDocument | null> {
      await refuseWhenLocked(id);
      return base.update(id, patch);
    },
    /** Refused once the document is locked; otherwise the generic soft deletion. */
    async softDelete(id: string): Promise<void> {
      await refuseWhenLocked(id);
      await base.softDelete(id);
    },
    /** The document's versions, highest number first. */
    async findVersions(documentId: string): Promise<OprDocumentVersion[]> {
      const rows = await (await source()).getAllAsync<Row>("SELECT * FROM opr_document_versions WHERE document_id=? ORDER BY version_number DESC;", [documentId]);
      return rows.map(mapOprDocumentVersionRow);
    },
    async findVersionById(id: string): Promise<OprDocumentVersion | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM opr_document_versions WHERE id=?;", [id]);
      return row ? mapOprDocumentVersionRow(row) : null;
    },
    /** Inserts a version (a locked document still receives new ones). Reported. */
    async createVersion(input: OprDocumentVersionInput): Promise<OprDocumentVersion> {
      const id = await newId();
      const now = nowIso();
      const db = await source();
      await db.runAsync(
        "INSERT INTO opr_document_versions (id, document_id, version_number, local_uri, file_name, content_hash, generated_at, delivery_confirmed_at, signed_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        [id, input.documentId, input.versionNumber, input.localUri, input.fileName, orNull(input.contentHash), input.generatedAt, orNull(input.deliveryConfirmedAt), orNull(input.signedAt), now, now],
      );
      const version = await repo.findVersionById(id);
      if (!version) throw new Error("Création version de document OPR impossible");
      notifyMutationOn(db, "opr_document_version", id, "upsert");
      return version;
    },
  };
  return repo;
});

export type OprMediaInput = Omit<OprInput<OprMedia>, "observationId" | "documentVersionId" | "mimeType" | "sizeBytes" | "caption"> &
  Partial<Pick<OprMedia, "observationId" | "documentVersionId" | "mimeType" | "sizeBytes" | "caption">>;

/** Files attached to a session (photos, proofs); no update. The file itself is the caller's. */
export const oprMediaRepository = boundRepository((source) => {
  const { update: _update, findByParentId, ...base } = createOprRepository(OPR_MEDIA_TABLE, source);
  return {
    ...base,
    findBySessionId: findByParentId,
    create: (input: OprMediaInput) => base.create(input as OprInput<OprMedia>),
    /** The reservation's live media, oldest first. */
    async findByObservationId(observationId: string): Promise<OprMedia[]> {
      const rows = await (await source()).getAllAsync<Row>("SELECT * FROM opr_media WHERE observation_id=? AND deleted_at IS NULL ORDER BY created_at;", [observationId]);
      return rows.map(mapOprMediaRow);
    },
  };
});
