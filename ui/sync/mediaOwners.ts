// The rows that own the account's files, as the media transfer reads and
// writes them: which files the local rows name, whether a file's owner
// exists, the owner's path and file name for an upload, and the owner
// column that a download points at its file. Values are always bound.

import { getDb } from "../data/account/accountDb";
import type { Row, SqlStatement } from "../data/db/dbAdapter";
import type { MediaKind } from "../data/sync/mediaSyncStateRepository";
import { oprDocumentKindOfFile, oprMediaKindOfUsage } from "./mediaPlanner";

/** One file a local row names: kind, ids and the stored path. */
export interface OwnedFile {
  kind: MediaKind;
  localId: string;
  projectLocalId: string | null;
  localUri: string;
}

const text = (value: unknown): string => (value === null || value === undefined ? "" : String(value));
const nullableText = (value: unknown): string | null => (text(value).trim() === "" ? null : text(value));
const HAS_SERVER_ID = (alias: string) => `TRIM(COALESCE(${alias}.server_id, '')) <> ''`;

// An OPR file counts when its session is live in a live project that the cloud knows.
const OPR_SESSION_LIVE = `s.deleted_at IS NULL AND pr.deleted_at IS NULL AND ${HAS_SERVER_ID("pr")}`;

/**
 * The files named by rows whose record the cloud already knows (server id
 * set), so that no file goes up before its record: photos, covers, report
 * files, OPR media, document versions and signatures, then the header logo.
 */
export async function listOwnedFiles(): Promise<OwnedFile[]> {
  const db = await getDb();
  const files: OwnedFile[] = [];
  const add = (kind: MediaKind | null, localId: unknown, projectLocalId: unknown, path: unknown) => {
    if (kind !== null && text(path).trim() !== "") files.push({ kind, localId: text(localId), projectLocalId: nullableText(projectLocalId), localUri: text(path) });
  };
  for (const r of await db.getAllAsync<Row>(
    `SELECT ph.id, ph.project_id, ph.local_uri FROM photos ph JOIN projects pr ON pr.id = ph.project_id
     WHERE ph.deleted_at IS NULL AND ${HAS_SERVER_ID("ph")} AND ${HAS_SERVER_ID("pr")} ORDER BY ph.rowid;`,
  )) add("photo", r.id, r.project_id, r.local_uri);
  for (const r of await db.getAllAsync<Row>(`SELECT id, cover_photo_uri FROM projects p WHERE deleted_at IS NULL AND ${HAS_SERVER_ID("p")} ORDER BY rowid;`)) {
    add("cover", r.id, r.id, r.cover_photo_uri);
  }
  for (const r of await db.getAllAsync<Row>(`SELECT id, project_id, local_pdf_uri, local_docx_uri FROM reports r WHERE deleted_at IS NULL AND ${HAS_SERVER_ID("r")} ORDER BY rowid;`)) {
    add("report-pdf", r.id, r.project_id, r.local_pdf_uri);
    add("report-docx", r.id, r.project_id, r.local_docx_uri);
  }
  for (const r of await db.getAllAsync<Row>(
    `SELECT m.id, m.usage, m.local_uri, s.project_id FROM opr_media m JOIN opr_sessions s ON s.id = m.session_id JOIN projects pr ON pr.id = s.project_id
     WHERE m.deleted_at IS NULL AND m.usage <> 'signature' AND ${HAS_SERVER_ID("m")} AND ${OPR_SESSION_LIVE} ORDER BY m.rowid;`,
  )) add(oprMediaKindOfUsage(r.usage), r.id, r.project_id, r.local_uri);
  for (const r of await db.getAllAsync<Row>(
    `SELECT v.id, v.file_name, v.local_uri, s.project_id FROM opr_document_versions v JOIN opr_documents d ON d.id = v.document_id
       JOIN opr_sessions s ON s.id = d.session_id JOIN projects pr ON pr.id = s.project_id
     WHERE d.deleted_at IS NULL AND ${HAS_SERVER_ID("v")} AND ${OPR_SESSION_LIVE} ORDER BY v.rowid;`,
  )) add(oprDocumentKindOfFile(text(r.file_name).trim() !== "" ? r.file_name : r.local_uri), r.id, r.project_id, r.local_uri);
  for (const r of await db.getAllAsync<Row>(
    `SELECT g.id, g.local_uri, s.project_id FROM opr_signatures g JOIN opr_document_versions v ON v.id = g.document_version_id
       JOIN opr_documents d ON d.id = v.document_id JOIN opr_sessions s ON s.id = d.session_id JOIN projects pr ON pr.id = s.project_id
     WHERE d.deleted_at IS NULL AND ${HAS_SERVER_ID("g")} AND ${OPR_SESSION_LIVE} ORDER BY g.rowid;`,
  )) add("opr-signature", r.id, r.project_id, r.local_uri);
  const settings = await db.getFirstAsync<Row>("SELECT pdf_header_logo_uri FROM app_settings WHERE id = 'default';");
  add("settings-logo", "default", null, settings?.pdf_header_logo_uri);
  return files;
}

// The owner row of each OPR kind inside a project: the SELECT that finds it
// by id and project (an empty project matches any).
const OPR_OWNER_SQL: Partial<Record<MediaKind, string>> = {
  "opr-photo": `SELECT m.file_name FROM opr_media m JOIN opr_sessions s ON s.id = m.session_id
    WHERE m.id = ? AND m.deleted_at IS NULL AND m.usage NOT IN ('convocation_proof', 'signature') AND (? = '' OR s.project_id = ?)`,
  "opr-convocation-proof": `SELECT m.file_name FROM opr_media m JOIN opr_sessions s ON s.id = m.session_id
    WHERE m.id = ? AND m.deleted_at IS NULL AND m.usage = 'convocation_proof' AND (? = '' OR s.project_id = ?)`,
  "opr-document-pdf": `SELECT v.file_name FROM opr_document_versions v JOIN opr_documents d ON d.id = v.document_id JOIN opr_sessions s ON s.id = d.session_id
    WHERE v.id = ? AND d.deleted_at IS NULL AND (? = '' OR s.project_id = ?)`,
  "opr-signature": `SELECT NULL AS file_name FROM opr_signatures g JOIN opr_document_versions v ON v.id = g.document_version_id
    JOIN opr_documents d ON d.id = v.document_id JOIN opr_sessions s ON s.id = d.session_id
    WHERE g.id = ? AND d.deleted_at IS NULL AND (? = '' OR s.project_id = ?)`,
};
OPR_OWNER_SQL["opr-document-docx"] = OPR_OWNER_SQL["opr-document-pdf"];

const OWNER_SQL: Partial<Record<MediaKind, string>> = {
  photo: "SELECT file_name FROM photos WHERE id = ? AND deleted_at IS NULL",
  cover: "SELECT NULL AS file_name FROM projects WHERE id = ? AND deleted_at IS NULL",
  "settings-logo": "SELECT NULL AS file_name FROM app_settings WHERE id = 'default' AND ? IS NOT NULL",
  "report-pdf": "SELECT file_name FROM reports WHERE id = ? AND deleted_at IS NULL",
  "report-docx": "SELECT docx_file_name AS file_name FROM reports WHERE id = ? AND deleted_at IS NULL",
};

/**
 * The owner row of a file, with its file name, or null when it does not
 * exist. OPR kinds must belong to the project when one is given; with
 * `strictProject` an empty project matches none (a download's check).
 */
export async function findMediaOwner(kind: MediaKind, localId: string, projectLocalId?: string | null, strictProject = false): Promise<{ fileName: string | null } | null> {
  const db = await getDb();
  const oprSql = OPR_OWNER_SQL[kind];
  const project = (projectLocalId ?? "").trim();
  let row: Row | null;
  if (oprSql) {
    if (strictProject && project === "") return null;
    row = await db.getFirstAsync<Row>(`${oprSql} LIMIT 1;`, [localId, project, project]);
  } else {
    row = await db.getFirstAsync<Row>(`${OWNER_SQL[kind]} LIMIT 1;`, [localId]);
  }
  return row ? { fileName: nullableText(row.file_name) } : null;
}

/** True when the row that owns the file exists (an empty project matches any). */
export async function mediaOwnerExists(kind: MediaKind, localId: string, projectLocalId?: string | null): Promise<boolean> {
  return (await findMediaOwner(kind, localId, projectLocalId)) !== null;
}

interface OwnerColumn {
  table: string;
  column: string;
  /** The SELECT of the path and the file name by id. */
  read: string;
}

const OWNER_COLUMNS: Record<MediaKind, OwnerColumn> = {
  photo: { table: "photos", column: "local_uri", read: "SELECT local_uri AS path, file_name FROM photos WHERE id = ?" },
  cover: { table: "projects", column: "cover_photo_uri", read: "SELECT cover_photo_uri AS path, NULL AS file_name FROM projects WHERE id = ?" },
  "report-pdf": { table: "reports", column: "local_pdf_uri", read: "SELECT local_pdf_uri AS path, file_name FROM reports WHERE id = ?" },
  "report-docx": { table: "reports", column: "local_docx_uri", read: "SELECT local_docx_uri AS path, docx_file_name AS file_name FROM reports WHERE id = ?" },
  "settings-logo": { table: "app_settings", column: "pdf_header_logo_uri", read: "SELECT pdf_header_logo_uri AS path, NULL AS file_name FROM app_settings WHERE id = ?" },
  "opr-photo": { table: "opr_media", column: "local_uri", read: "SELECT local_uri AS path, file_name FROM opr_media WHERE id = ? AND deleted_at IS NULL" },
  "opr-convocation-proof": { table: "opr_media", column: "local_uri", read: "SELECT local_uri AS path, file_name FROM opr_media WHERE id = ? AND deleted_at IS NULL" },
  "opr-document-pdf": { table: "opr_document_versions", column: "local_uri", read: "SELECT local_uri AS path, file_name FROM opr_document_versions WHERE id = ?" },
  "opr-document-docx": { table: "opr_document_versions", column: "local_uri", read: "SELECT local_uri AS path, file_name FROM opr_document_versions WHERE id = ?" },
  "opr-signature": { table: "opr_signatures", column: "local_uri", read: "SELECT local_uri AS path, NULL AS file_name FROM opr_signatures WHERE id = ?" },
};

const ownerRowId = (kind: MediaKind, localId: string) => (kind === "settings-logo" ? "default" : localId);

/** The owner row's stored path and file name, or null without a row. */
export async function readOwnerFile(kind: MediaKind, localId: string): Promise<{ path: string; fileName: string | null } | null> {
  const row = await (await getDb()).getFirstAsync<Row>(`${OWNER_COLUMNS[kind].read} LIMIT 1;`, [ownerRowId(kind, localId)]);
  return row ? { path: text(row.path), fileName: nullableText(row.file_name) } : null;
}

/**
 * The statement that points the owner row at its downloaded file. The row's
 * updated_at and the sync queue are left alone: this is no user change.
 */
export function ownerFileStatement(kind: MediaKind, localId: string, absolutePath: string): SqlStatement {
  const { table, column } = OWNER_COLUMNS[kind];
  return { sql: `UPDATE ${table} SET ${column} = ? WHERE id = ?;`, params: [absolutePath, ownerRowId(kind, localId)] };
}
