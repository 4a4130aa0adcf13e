// Photos received from the cloud before their observation: the pull records
// photo id -> observation reference in sync_state, and the links are made
// once the observation exists locally. None of this calls the mutation hook.

import { getDb } from "../account/accountDb";
import type { DbAdapter } from "../db/dbAdapter";
import { withRowUpdate } from "../db/serial";
import { boundRepository, type DbSource } from "../repositories/dbSource";
import { SYNC_TABLES } from "../schema/syncSchema";
import { syncLog } from "./syncLogSink";
import { SYNC_STATE_KEYS, syncStateRepository } from "./syncStateRepository";

type LinkMap = Record<string, string>;

const TABLES: ReadonlySet<string> = new Set(SYNC_TABLES.filter((t) => t !== "company_lots"));

/** The stored map; invalid JSON, or JSON that is not an object of texts, counts as empty. */
async function readMap(db: DbAdapter): Promise<LinkMap> {
  const text = await syncStateRepository.using(db).get(SYNC_STATE_KEYS.deferredPhotoObservationLinksJson);
  if (!text) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    const map: LinkMap = {};
    for (const [photoId, reference] of Object.entries(parsed as Record<string, unknown>)) {
      if (typeof reference === "string") map[photoId] = reference;
    }
    return map;
  } catch {
    return {};
  }
}

function writeMap(db: DbAdapter, map: LinkMap): Promise<void> {
  return syncStateRepository.using(db).set(SYNC_STATE_KEYS.deferredPhotoObservationLinksJson, JSON.stringify(map));
}

/**
 * The value itself when a row of `table` has it as id, else the id of the row
 * whose server_id equals it, else null (deleted rows count). Only synchronised
 * tables with an id column are accepted; any other name fails. Runs on `db`
 * (a transaction's handle) or on the bound account's database.
 */
export async function resolveLocalOrServerId(table: string, value: string, db?: DbAdapter): Promise<string | null> {
  if (!db) db = await getDb();
  if (!TABLES.has(table)) throw new Error(`Table inconnue : ${table}`);
  const text = value.trim();
  if (text === "") return null;
  const own = await db.getFirstAsync(`SELECT id FROM ${table} WHERE id = ? LIMIT 1;`, [text]);
  if (own) return text;
  const byServer = await db.getFirstAsync<{ id: string }>(`SELECT id FROM ${table} WHERE server_id = ? LIMIT 1;`, [text]);
  return byServer ? String(byServer.id) : null;
}

// The three operations read the stored map and write it back as one step
// (`withRowUpdate`), so that none of them writes back a map that misses what
// another one wrote meanwhile.
function makeDeferredPhotoLinks(source: DbSource) {
  return {
    /** Records (or replaces) the observation reference that the photo waits for. */
    async deferPhotoObservationLink(photoId: string, observationReference: string): Promise<void> {
      await withRowUpdate(await source(), async (db) => {
        const map = await readMap(db);
        map[photoId] = observationReference;
        await writeMap(db, map);
      });
    },
    /** Forgets the photo's entry; writes only when there was one. */
    async clearDeferredPhotoLink(photoId: string): Promise<void> {
      await withRowUpdate(await source(), async (db) => {
        const map = await readMap(db);
        if (!(photoId in map)) return;
        delete map[photoId];
        await writeMap(db, map);
      });
    },
    /**
     * Links every waiting photo whose observation now resolves (local id, else
     * server id), drops the entries of photos that no longer exist (deleted
     * rows count as present) and writes the rest back once.
     */
    async resolveDeferredPhotoLinks(): Promise<{ resolved: number; remaining: number }> {
      const result = await withRowUpdate(await source(), async (db) => {
        const map = await readMap(db);
        const entries = Object.entries(map);
        if (entries.length === 0) return { resolved: 0, remaining: 0 };
        const remaining: LinkMap = {};
        let resolved = 0;
        for (const [photoId, reference] of entries) {
          const photo = await db.getFirstAsync("SELECT id FROM photos WHERE id = ?;", [photoId]);
          if (!photo) continue;
          const observationId = await resolveLocalOrServerId("observations", reference, db);
          if (observationId === null) {
            remaining[photoId] = reference;
            continue;
          }
          await db.runAsync("UPDATE photos SET observation_id = ? WHERE id = ?;", [observationId, photoId]);
          resolved++;
        }
        await writeMap(db, remaining);
        return { resolved, remaining: Object.keys(remaining).length };
      });
      if (result.resolved > 0) syncLog("INFO", "Rattachements photo->observation différés résolus", result);
      return result;
    },
  };
}

export const deferredPhotoLinks = boundRepository(makeDeferredPhotoLinks);

/** The deferred links of the bound account resolved (see `deferredPhotoLinks`). */
export const resolveDeferredPhotoLinks = () => deferredPhotoLinks.resolveDeferredPhotoLinks();
