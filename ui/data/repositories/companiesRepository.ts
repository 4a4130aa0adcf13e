// The companies (table companies), of one project or of the global
// directory, and their links to catalogue lots (table company_lots).

import type { Row } from "../db/dbAdapter";
import { newId, nowIso } from "../db/ids";
import { notifyMutation, notifyMutations } from "../db/mutations";
import { withTransaction } from "../db/transaction";
import { addLinks, readLinks, removeLinks } from "./companyLotLinks";
import { softDeleteQueued } from "./queuedWrite";
import { boundRepository, type DbSource } from "./dbSource";
import { updateMerged, type MergedUpdateTable } from "./mergedUpdate";
import { orNull, readFlag, textOrNull } from "./rowValues";

export interface Company {
  id: string;
  projectId: string | null;
  name: string;
  trade: string | null;
  contactName: string | null;
  email: string | null;
  phone: string | null;
  address: string | null;
  postalCode: string | null;
  city: string | null;
  notes: string | null;
  isActive: boolean;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export type CompanyInput = Omit<Company, "id" | "createdAt" | "updatedAt" | "deletedAt">;

const OPTIONAL_TEXTS: ReadonlyArray<[keyof CompanyInput, string]> = [
  ["trade", "trade"],
  ["contactName", "contact_name"],
  ["email", "email"],
  ["phone", "phone"],
  ["address", "address"],
  ["postalCode", "postal_code"],
  ["city", "city"],
  ["notes", "notes"],
];

export function mapCompanyRow(row: Row): Company {
  const company = {
    id: String(row.id),
    projectId: textOrNull(row.project_id),
    name: String(row.name ?? ""),
    isActive: readFlag(row.is_active),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    deletedAt: textOrNull(row.deleted_at),
  } as Company;
  for (const [field, column] of OPTIONAL_TEXTS) (company as unknown as Record<string, unknown>)[field] = textOrNull(row[column]);
  return company;
}

const BUSINESS_COLUMNS = ["project_id", "name", ...OPTIONAL_TEXTS.map(([, column]) => column), "is_active"];

function businessValues(input: CompanyInput): unknown[] {
  return [orNull(input.projectId), input.name, ...OPTIONAL_TEXTS.map(([field]) => orNull(input[field])), input.isActive === true ? 1 : 0];
}

const COMPANIES_TABLE: MergedUpdateTable<Company> = { table: "companies", columns: BUSINESS_COLUMNS, values: businessValues, entity: "company" };

const BY_NAME = "ORDER BY name COLLATE NOCASE ASC";

// The live companies holding a live lot: the lots' companies read once, not
// the lots searched again for each company (lots.company_id has no index).
const WITH_LIVE_LOT = "c.deleted_at IS NULL AND c.id IN (SELECT l.company_id FROM lots l WHERE l.deleted_at IS NULL)";

function makeCompaniesRepository(source: DbSource) {
  const list = async (sql: string, params: unknown[] = []) => (await (await source()).getAllAsync<Row>(sql, params)).map(mapCompanyRow);
  const repo = {
    /** Live companies, newest updated first. */
    findAll: () => list("SELECT * FROM companies WHERE deleted_at IS NULL ORDER BY updated_at DESC;"),
    /** Live companies owned by the project, by name. */
    findByProjectId: (projectId: string) => list(`SELECT * FROM companies WHERE project_id = ? AND deleted_at IS NULL ${BY_NAME};`, [projectId]),
    /** Live companies owned by the project or holding one of its live lots, each once, by name. */
    findParticipantsByProjectId: (projectId: string) =>
      list(
        `SELECT * FROM companies c WHERE c.deleted_at IS NULL AND (c.project_id = ? OR c.id IN (SELECT l.company_id FROM lots l WHERE l.project_id = ? AND l.deleted_at IS NULL)) ORDER BY c.name COLLATE NOCASE ASC;`,
        [projectId, projectId],
      ),
    /** Live companies of the global directory, by name. */
    findGlobalAnnuaire: () => list(`SELECT * FROM companies WHERE project_id IS NULL AND deleted_at IS NULL ${BY_NAME};`),
    /** Live companies holding a live lot of any project, each once, by name. */
    findWithLotAssignments: () => list(`SELECT * FROM companies c WHERE ${WITH_LIVE_LOT} ORDER BY c.name COLLATE NOCASE ASC;`),
    /** How many companies `findWithLotAssignments` lists, counted by the database. */
    async countWithLotAssignments(): Promise<number> {
      const row = await (await source()).getFirstAsync<Row>(`SELECT COUNT(*) AS n FROM companies c WHERE ${WITH_LIVE_LOT};`);
      return Number(row?.n ?? 0);
    },
    /** The live company, or null. */
    async findById(id: string): Promise<Company | null> {
      const row = await (await source()).getFirstAsync<Row>("SELECT * FROM companies WHERE id = ? AND deleted_at IS NULL;", [id]);
      return row ? mapCompanyRow(row) : null;
    },
    /** Inserts a company; fails with "Création company impossible" when it cannot be read back. Reported. */
    async create(input: CompanyInput): Promise<Company> {
      const id = await newId();
      const now = nowIso();
      await (await source()).runAsync(
        `INSERT INTO companies (id, ${BUSINESS_COLUMNS.join(", ")}, created_at, updated_at) VALUES (?, ${BUSINESS_COLUMNS.map(() => "?").join(", ")}, ?, ?);`,
        [id, ...businessValues(input), now, now],
      );
      const company = await repo.findById(id);
      if (!company) throw new Error("Création company impossible");
      notifyMutation("company", id, "upsert");
      return company;
    },
    /** Merges the patch over the live company and stamps it; null when there is none. Reported. */
    update: (id: string, patch: Partial<CompanyInput>): Promise<Company | null> => updateMerged<Company>(source, makeCompaniesRepository, COMPANIES_TABLE, id, patch),
    /** Soft-deletes the company (its lots and links stay). Reported. */
    softDelete: (id: string): Promise<void> => softDeleteQueued(source, "companies", "company", id),
    /** Deletes the company row outright (its links go with it); not reported. */
    async hardDelete(id: string): Promise<void> {
      await (await source()).runAsync("DELETE FROM companies WHERE id = ?;", [id]);
    },
    /** The catalogue ids of the company's links. */
    async findLotIds(companyId: string): Promise<string[]> {
      const rows = await (await source()).getAllAsync<Row>("SELECT lot_catalog_id FROM company_lots WHERE company_id = ?;", [companyId]);
      return rows.map((r) => String(r.lot_catalog_id));
    },
    /**
     * Makes the company's links exactly the given catalogue lots in one
     * transaction: only the links that change are written (kept ones keep
     * their server id and creation time), each with its queue entry; then
     * reports the removed links (delete) and the added ones (upsert). On
     * failure the former links stay and nothing is reported.
     */
    async replaceLots(companyId: string, lotCatalogIds: string[]): Promise<void> {
      const now = nowIso();
      const notices = await withTransaction(await source(), async (tx) => {
        const former = await readLinks(tx, "company_id", companyId);
        const kept = new Set(former.map((link) => link.lotCatalogId));
        const removed = await removeLinks(tx, former.filter((link) => !lotCatalogIds.includes(link.lotCatalogId)));
        return [...removed, ...(await addLinks(tx, companyId, lotCatalogIds.filter((lotId) => !kept.has(lotId)), now))];
      });
      notifyMutations(notices);
    },
    /** `create`, then `replaceLots` with the new id; gives the created record. */
    async createWithLots(input: CompanyInput, lotCatalogIds: string[]): Promise<Company> {
      const company = await repo.create(input);
      await repo.replaceLots(company.id, lotCatalogIds);
      return company;
    },
  };
  return repo;
}

export const companiesRepository = boundRepository(makeCompaniesRepository);
