// The writes of company-lot links (table company_lots) with their sync
// bookkeeping, run inside the caller's transaction so that a link never
// changes without its queue entry.
//
// A link has no row left once removed, so the cloud id of a removed link is
// kept in a tombstone: while it holds one, the queued delete is pushed
// instead of being dropped as the delete of a link the cloud never had.

import type { DbAdapter, Row } from "../db/dbAdapter";
import type { MutationNotice, SyncOperation } from "../db/mutations";
import { trimOrNull } from "../db/ids";
import { companyLotId } from "../sync/syncEntities";
import { syncQueueRepository } from "../sync/syncQueueRepository";
import { syncTombstonesRepository } from "../sync/syncTombstonesRepository";

export interface StoredLink {
  companyId: string;
  lotCatalogId: string;
  serverId: string | null;
}

/** The links of a company, or of a catalogue lot, in storage order. */
export async function readLinks(db: DbAdapter, by: "company_id" | "lot_catalog_id", id: string): Promise<StoredLink[]> {
  const column = by === "company_id" ? "company_id" : "lot_catalog_id";
  const rows = await db.getAllAsync<Row>(`SELECT company_id, lot_catalog_id, server_id FROM company_lots WHERE ${column} = ? ORDER BY rowid;`, [id]);
  return rows.map((row) => ({ companyId: String(row.company_id), lotCatalogId: String(row.lot_catalog_id), serverId: trimOrNull(row.server_id) }));
}

/** Deletes the links and queues their deletes; a link the cloud knows leaves a tombstone with its server id. */
export async function removeLinks(tx: DbAdapter, links: readonly StoredLink[]): Promise<MutationNotice[]> {
  const tombstones = syncTombstonesRepository.using(tx);
  for (const link of links) {
    await tx.runAsync("DELETE FROM company_lots WHERE company_id = ? AND lot_catalog_id = ?;", [link.companyId, link.lotCatalogId]);
    if (link.serverId) await tombstones.add("company_lot", companyLotId(link.companyId, link.lotCatalogId), link.serverId);
  }
  return queued(tx, linkNotices(links.map((link) => companyLotId(link.companyId, link.lotCatalogId)), "delete"));
}

/** Inserts links of the company (created now) and queues them; the tombstone of an earlier removal of the same link is lifted. */
export async function addLinks(tx: DbAdapter, companyId: string, lotCatalogIds: readonly string[], now: string): Promise<MutationNotice[]> {
  const tombstones = syncTombstonesRepository.using(tx);
  for (const lotCatalogId of lotCatalogIds) {
    await tx.runAsync("INSERT INTO company_lots (company_id, lot_catalog_id, created_at) VALUES (?, ?, ?);", [companyId, lotCatalogId, now]);
    await tombstones.remove("company_lot", companyLotId(companyId, lotCatalogId));
  }
  return queued(tx, linkNotices(lotCatalogIds.map((lotCatalogId) => companyLotId(companyId, lotCatalogId)), "upsert"));
}

function linkNotices(ids: readonly string[], operation: SyncOperation): MutationNotice[] {
  return ids.map((entityId) => ({ entity: "company_lot", entityId, operation }));
}

async function queued(tx: DbAdapter, notices: MutationNotice[]): Promise<MutationNotice[]> {
  await syncQueueRepository.using(tx).queueAll(notices);
  return notices;
}
