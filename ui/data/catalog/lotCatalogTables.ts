// The lazily ensured catalogue tables and the seeding of the built-in
// catalogue. Neither reports to the mutation hook.

import type { DbAdapter } from "../db/dbAdapter";
import { nowIso } from "../db/ids";
import { DEFAULT_LOT_CATALOG } from "./lotCatalog";

const ENSURE_STATEMENTS = [
  `CREATE TABLE IF NOT EXISTS lot_catalog (id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL, category TEXT NOT NULL DEFAULT 'chantier', display_order INTEGER NOT NULL DEFAULT 0, is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);`,
  `CREATE TABLE IF NOT EXISTS company_lots (company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE, lot_catalog_id TEXT NOT NULL REFERENCES lot_catalog(id) ON DELETE CASCADE, created_at TEXT NOT NULL, PRIMARY KEY (company_id, lot_catalog_id));`,
  "CREATE INDEX IF NOT EXISTS idx_company_lots_company_id ON company_lots(company_id);",
  "CREATE INDEX IF NOT EXISTS idx_company_lots_lot_catalog_id ON company_lots(lot_catalog_id);",
  "CREATE INDEX IF NOT EXISTS idx_lot_catalog_category ON lot_catalog(category);",
];

/** Creates the catalogue and link tables and their indexes when missing, one statement at a time. */
export async function ensureLotCatalogTables(db: DbAdapter): Promise<void> {
  for (const statement of ENSURE_STATEMENTS) await db.execAsync(statement);
}

/** Inserts every built-in entry whose id and code are free; a stored entry is never changed. */
export async function seedLotCatalog(db: DbAdapter): Promise<void> {
  const now = nowIso();
  for (const entry of DEFAULT_LOT_CATALOG) {
    await db.runAsync(
      "INSERT OR IGNORE INTO lot_catalog (id, code, name, category, display_order, is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?);",
      [entry.id, entry.code, entry.name, entry.category, entry.displayOrder, now, now],
    );
  }
}
