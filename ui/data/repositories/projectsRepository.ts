// The construction projects (table projects): live and archived projects,
// creation and change, archiving and restoring, permanent deletion, and the
// writes of cloud data.

import type { Row } from "../db/dbAdapter";
import { newId, nowIso, trimOrNull } from "../db/ids";
import { notifyMutation } from "../db/mutations";
import { syncQueueRepository } from "../sync/syncQueueRepository";
import { syncTombstonesRepository } from "../sync/syncTombstonesRepository";
import { withTransaction } from "../db/transaction";
import { softDeleteQueued, writeQueued } from "./queuedWrite";
import { boundRepository, type DbSource } from "./dbSource";
import { updateMerged, type MergedUpdateTable } from "./mergedUpdate";
import { findProjectFilePaths } from "./projectFiles";
import { numberOr, textOrNull } from "./rowValues";

export type ProjectStatus = "active" | "paused" | "completed" | "archived";

export interface Project {
  id: string;
  name: string;
  reference: string | null;
  address: string | null;
  postalCode: string | null;
  city: string | null;
  clientName: string | null;
  clientEmail: string | null;
  clientPhone: string | null;
  projectOwner: string | null;
  projectManager: string | null;
  description: string | null;
  coverPhotoUri: string | null;
  status: ProjectStatus;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export type ProjectInput = Omit<Project, "id" | "createdAt" | "updatedAt" | "deletedAt">;

/** The ten optional texts: record field and column. */
const OPTIONAL_TEXTS: ReadonlyArray<[keyof ProjectInput, string]> = [
  ["reference", "reference"],
  ["address", "address"],
  ["postalCode", "postal_code"],
  ["city", "city"],
  ["clientName", "client_name"],
  ["clientEmail", "client_email"],
  ["clientPhone", "client_phone"],
  ["projectOwner", "project_owner"],
  ["projectManager", "project_manager"],
  ["description", "description"],
];

export function mapProjectRow(row: Row): Project {
  const project = {
    id: String(row.id),
    name: String(row.name ?? ""),
    coverPhotoUri: textOrNull(row.cover_photo_uri),
    status: String(row.status) as ProjectStatus,
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  } as Project;
  for (const [field, column] of OPTIONAL_TEXTS) (project as unknown as Record<string, unknown>)[field] = textOrNull(row[column]);
  return project;
}

/** The values of the business columns of a record, cleaned as stored. */
function businessValues(input: ProjectInput): unknown[] {
  if (typeof input.name !== "string") throw new Error("Le nom du chantier est obligatoire.");
  return [input.name.trim(), ...OPTIONAL_TEXTS.map(([field]) => trimOrNull(input[field])), trimOrNull(input.coverPhotoUri), input.status];
}

const BUSINESS_COLUMNS = ["name", ...OPTIONAL_TEXTS.map(([, column]) => column), "cover_photo_uri", "status"];

const PROJECTS_TABLE: MergedUpdateTable<Project> = { table: "projects", columns: BUSINESS_COLUMNS, values: businessValues, entity: "project" };

/** The 19 columns of a cloud row. */
const CLOUD_COLUMNS = ["id", ...BUSINESS_COLUMNS, "created_at", "updated_at", "deleted_at", "server_id", "cloud_version"];

function cloudValue(row: Record<string, unknown>, column: string, now: string): unknown {
  const value = row[column];
  const missing = value === undefined || value === null;
  if (column === "name") return missing ? "Chantier" : value;
  if (column === "status") return missing ? "active" : value;
  if (column === "created_at" || column === "updated_at") return missing ? now : value;
  if (column === "cloud_version") return missing ? 0 : numberOr(value, 0);
  return missing ? null : value;
}

function makeProjectsRepository(source: DbSource) {
  const one = async (sql: string, id: string) => {
    const row = await (await source()).getFirstAsync<Row>(sql, [id]);
    return row ? mapProjectRow(row) : null;
  };
  const repo = {
    /** Live projects, newest updated first. */
    async findAll(): Promise<Project[]> {
      return (await (await source()).getAllAsync<Row>("SELECT * FROM projects WHERE deleted_at IS NULL ORDER BY updated_at DESC;")).map(mapProjectRow);
    },
    /** Archived projects, latest archived first, then latest updated. */
    async findArchived(): Promise<Project[]> {
      return (await (await source()).getAllAsync<Row>("SELECT * FROM projects WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC, updated_at DESC;")).map(mapProjectRow);
    },
    findById: (id: string) => one("SELECT * FROM projects WHERE id = ? AND deleted_at IS NULL;", id),
    findByIdIncludingArchived: (id: string) => one("SELECT * FROM projects WHERE id = ?;", id),
    /** Every column of the row, server_id included, whatever its state; null when absent. */
    async findRowById(id: string): Promise<Row | null> {
      return (await source()).getFirstAsync<Row>("SELECT * FROM projects WHERE id = ?;", [id]);
    },
    /** Inserts a project (name trimmed, optional texts cleaned); fails with "Création projet impossible." when it cannot be read back. Reported. */
    async create(input: ProjectInput): Promise<Project> {
      const values = businessValues(input);
      const id = await newId();
      const now = nowIso();
      await (await source()).runAsync(
        `INSERT INTO projects (id, ${BUSINESS_COLUMNS.join(", ")}, created_at, updated_at) VALUES (?, ${BUSINESS_COLUMNS.map(() => "?").join(", ")}, ?, ?);`,
        [id, ...values, now, now],
      );
      const project = await repo.findById(id);
      if (!project) throw new Error("Création projet impossible.");
      notifyMutation("project", id, "upsert");
      return project;
    },
    /** Merges the patch over the live project and stamps it; null (nothing written) when it is missing or archived. Reported. */
    update: (id: string, patch: Partial<ProjectInput>): Promise<Project | null> => updateMerged<Project>(source, makeProjectsRepository, PROJECTS_TABLE, id, patch),
    /** Archives the project. Reported, even for an unknown id. */
    softDelete: (id: string): Promise<void> => softDeleteQueued(source, "projects", "project", id),
    /** Brings an archived project back and removes its tombstone. Reported, even for an unknown id. */
    async restore(id: string): Promise<void> {
      await writeQueued(
        await source(),
        async (tx) => {
          await tx.runAsync("UPDATE projects SET deleted_at = NULL, updated_at = ? WHERE id = ?;", [nowIso(), id]);
          await syncTombstonesRepository.using(tx).remove("project", id);
        },
        [{ entity: "project", entityId: id, operation: "upsert" }],
      );
    },
    /** The project's file paths inside the account folder: cover first, then photos and reports, each once. */
    async findLocalFileUrisForProject(id: string): Promise<string[]> {
      const project = await repo.findByIdIncludingArchived(id);
      return findProjectFilePaths(await source(), id, project?.coverPhotoUri ?? null);
    },
    /**
     * Deletes the project and every row that belongs to it in one
     * transaction, with its tombstone; then queues and reports its delete.
     * A remaining reference (OPR rows) fails with the database's error and
     * leaves everything as it was.
     */
    async hardDelete(id: string): Promise<void> {
      const db = await source();
      const row = await repo.findRowById(id);
      await withTransaction(db, async (tx) => {
        if (row) await syncTombstonesRepository.using(tx).add("project", id, textOrNull(row.server_id));
        const meetings = "SELECT id FROM meetings WHERE project_id = ?";
        const observations = "SELECT id FROM observations WHERE project_id = ?";
        await tx.runAsync(`DELETE FROM photos WHERE project_id = ? OR meeting_id IN (${meetings}) OR observation_id IN (${observations});`, [id, id, id]);
        await tx.runAsync(`DELETE FROM reports WHERE project_id = ? OR meeting_id IN (${meetings});`, [id, id]);
        await tx.runAsync(`DELETE FROM meeting_attendees WHERE meeting_id IN (${meetings});`, [id]);
        await tx.runAsync("DELETE FROM observations WHERE project_id = ?;", [id]);
        await tx.runAsync("DELETE FROM observation_subcategories WHERE project_id = ?;", [id]);
        await tx.runAsync("DELETE FROM meetings WHERE project_id = ?;", [id]);
        await tx.runAsync("DELETE FROM lots WHERE project_id = ?;", [id]);
        await tx.runAsync("DELETE FROM companies WHERE project_id = ?;", [id]);
        await tx.runAsync("DELETE FROM projects WHERE id = ?;", [id]);
        if (row) await syncQueueRepository.using(tx).queueAll([{ entity: "project", entityId: id, operation: "delete" }]);
      });
      if (row) notifyMutation("project", id, "delete");
    },
    /** The ids of every project row, archived included. */
    async listAllIds(): Promise<string[]> {
      return (await (await source()).getAllAsync<{ id: string }>("SELECT id FROM projects;")).map((r) => String(r.id));
    },
    /** Sets the cloud id and version of the row; not reported. */
    async setCloudMeta(id: string, serverId: string | null, cloudVersion: number): Promise<void> {
      await (await source()).runAsync("UPDATE projects SET server_id = ?, cloud_version = ? WHERE id = ?;", [serverId, cloudVersion, id]);
    },
    /** Inserts a project from a cloud row (snake_case, 19 columns); not reported. */
    async insertFromCloud(row: Record<string, unknown>): Promise<void> {
      const now = nowIso();
      await (await source()).runAsync(
        `INSERT INTO projects (${CLOUD_COLUMNS.join(", ")}) VALUES (${CLOUD_COLUMNS.map(() => "?").join(", ")});`,
        CLOUD_COLUMNS.map((column) => cloudValue(row, column, now)),
      );
    },
    /** Overwrites every column but id and created_at from a cloud row; not reported. */
    async updateFromCloud(row: Record<string, unknown>): Promise<void> {
      const columns = CLOUD_COLUMNS.filter((c) => c !== "id" && c !== "created_at");
      const values = columns.map((column) => (column === "name" || column === "updated_at" ? (row[column] ?? null) : cloudValue(row, column, "")));
      await (await source()).runAsync(`UPDATE projects SET ${columns.map((c) => `${c} = ?`).join(", ")} WHERE id = ?;`, [...values, row.id]);
    },
  };
  return repo;
}

export const projectsRepository = boundRepository(makeProjectsRepository);
