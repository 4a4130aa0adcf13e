// The rows a pull reads and writes, kept in memory for the length of a pull
// so that thousands of records cost a few hundred database calls instead of
// several each.
//
// Reads come from a cache that is exact: a row or an index value is either
// known (read from the database, or written by this pull) or read from the
// database on first use, after every pending write has been sent; a table
// that held no row before the pull is known whole (its rows are the pull's). Writes
// update the cache at once and are queued with the log lines and effects of
// the record that made them; `flush` sends consecutive writes of the same
// shape as one statement that the SQL service runs once per row in one call,
// in their original order, and the writes of one flush in one transaction.
// When such a call fails, its records are applied again one statement at a time, so
// that the records before the failing one stay applied, their lines are
// logged, and the failure is told with the entity and local id of its
// record. A record whose values the database refuses (a constraint, a type)
// is skipped with a warning: the writes queued after it are dropped and the
// cache forgotten, and the caller applies the later records again (see
// PulledRecordRefused). The caller must hold the connection for itself
// (withExclusiveDb): rows changed by others during the pull would not be seen.

import type { DbAdapter, Row } from "../data/db/dbAdapter";
import { errorText } from "../data/db/errors";
import { sessionStateOf } from "../data/db/serial";
import { checkpointWal } from "../data/schema/schemaRepair";
import { parseCompanyLotId } from "../data/sync/syncEntities";
import { syncLog, type SyncLogContext } from "./syncLog";

export type CachedRow = Row & { __rowid: number };
export type LogLevel = "info" | "warn" | "error";

/** A database failure while applying a record; its error line has been logged. */
export class PulledRecordError extends Error {}

/**
 * The database refused the values of the record `index` (as given to
 * beginRecord); its warning has been logged. The writes of the records
 * before it are done; those of the record and of every record after it
 * were dropped, so the caller applies the later records again.
 */
export class PulledRecordRefused extends PulledRecordError {
  constructor(readonly index: number) {
    super("Enregistrement refusé par la base de données");
  }
}

/** True for a failure that comes from the values written (a constraint, a type, a size), not from the database itself. */
function isRefusedValue(error: unknown): boolean {
  return /constraint failed|datatype mismatch|too big/i.test(errorText(error));
}

type WriteOp = "insert" | "update" | "delete";

interface Write {
  op: WriteOp;
  table: string;
  key: string;
  /** The columns written (an update never writes its key columns), fixed when the write is queued. */
  columns: readonly string[];
  /** The key values (update, delete) then the column values, taken when the write is queued. */
  row: unknown[];
  /** Operation, table and columns: writes of one shape share a statement. */
  shape: string;
}

type Action =
  | { kind: "write"; write: Write }
  | { kind: "log"; level: LogLevel; message: string; context?: SyncLogContext }
  | { kind: "effect"; run: () => void }
  | { kind: "checkpoint" };

interface Unit {
  entity: string;
  localId: string;
  /** The record's position in what the caller applies (see PulledRecordRefused), when it gives one. */
  index?: number;
}

interface QueuedAction {
  unit: Unit;
  action: Action;
}

/** Values looked up per statement (they travel as one JSON text). */
const QUERY_CHUNK = 5_000;
const MAX_ROWS_PER_STATEMENT = 5_000;
/** Pending writes after which a record's end sends them: a full statement's worth, so that a first pull costs few calls. */
const FLUSH_THRESHOLD = MAX_ROWS_PER_STATEMENT;
/** Rowids given to rows inserted by the pull: above every existing rowid, in insertion order. */
const INSERTED_ROWID_BASE = 1e15;

/** Columns looked up by value, per table (server_id everywhere). */
const INDEXED_COLUMNS: Record<string, readonly string[]> = {
  companies: ["server_id", "project_id"],
  lots: ["server_id", "project_id"],
  meeting_attendees: ["server_id", "meeting_id"],
  lot_catalog: ["server_id", "code"],
};

/** How a table's rows are named: a company-lot link by its pair, every other row by its id. */
function idExpression(table: string): string {
  return table === "company_lots" ? "(company_id || '|' || lot_catalog_id)" : "id";
}

function selectRows(table: string): string {
  return table === "company_lots" ? `SELECT rowid AS __rowid, *, ${idExpression(table)} AS id FROM company_lots` : `SELECT rowid AS __rowid, * FROM ${table}`;
}

/** The key columns and their values of a row key. */
function keyValues(table: string, key: string): Row {
  if (table !== "company_lots") return { id: key };
  const pair = parseCompanyLotId(key);
  return { company_id: pair?.companyId ?? key, lot_catalog_id: pair?.lotCatalogId ?? "" };
}

function indexValue(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value);
}

class TableCache {
  readonly rows = new Map<string, CachedRow>();
  readonly absent = new Set<string>();
  complete = false;
  /** Whether the table was asked if it holds rows, or had a write first (then the answer would be its own rows). */
  probed = false;
  /** Per indexed column, the ids of each value: one id alone, a set only when several rows share it. */
  private readonly indexes = new Map<string, { byValue: Map<string, string | Set<string>>; known: Set<string> }>();

  constructor(indexed: readonly string[]) {
    for (const column of indexed) this.indexes.set(column, { byValue: new Map(), known: new Set() });
  }

  knowsId(id: string): boolean {
    return this.complete || this.rows.has(id) || this.absent.has(id);
  }

  knowsValue(column: string, value: string): boolean {
    return this.complete || (this.indexes.get(column)?.known.has(value) ?? false);
  }

  markKnown(column: string, value: string): void {
    this.indexes.get(column)?.known.add(value);
  }

  rowsWith(column: string, value: string): CachedRow[] {
    const index = this.indexes.get(column);
    if (!index) return [...this.rows.values()].filter((row) => indexValue(row[column]) === value).sort(byRowid);
    const ids = index.byValue.get(value);
    if (ids === undefined) return [];
    if (typeof ids === "string") return [this.rows.get(ids)!];
    return [...ids].map((id) => this.rows.get(id)!).sort(byRowid);
  }

  /** Notes a write of this pull: from now on the table's emptiness says nothing of the rows that were there before. */
  noteWrite(): void {
    this.probed = true;
  }

  /** Adds a row or refreshes the cached one (the same object stays). */
  put(id: string, row: Row): CachedRow {
    const existing = this.rows.get(id);
    if (existing) {
      this.patch(id, row);
      return existing;
    }
    const cached = row as CachedRow;
    this.rows.set(id, cached);
    this.absent.delete(id);
    this.index(id, cached, 1);
    return cached;
  }

  patch(id: string, values: Row): void {
    const row = this.rows.get(id);
    if (!row) return;
    this.index(id, row, -1);
    Object.assign(row, values);
    this.index(id, row, 1);
  }

  remove(id: string): void {
    const row = this.rows.get(id);
    if (row) this.index(id, row, -1);
    this.rows.delete(id);
    this.absent.add(id);
  }

  private index(id: string, row: Row, direction: 1 | -1): void {
    for (const [column, index] of this.indexes) {
      const value = indexValue(row[column]);
      if (value === null) continue;
      const ids = index.byValue.get(value);
      if (direction === 1) {
        if (ids === undefined) index.byValue.set(value, id);
        else if (typeof ids !== "string") ids.add(id);
        else if (ids !== id) index.byValue.set(value, new Set([ids, id]));
      } else if (ids === id) {
        index.byValue.delete(value);
      } else if (ids !== undefined && typeof ids !== "string") {
        ids.delete(id);
      }
    }
  }
}

/** True when `values` has exactly these columns, in this order. */
function hasExactlyColumns(values: Row, columns: readonly string[]): boolean {
  let at = 0;
  for (const column in values) if (columns[at++] !== column) return false;
  return at === columns.length;
}

function byRowid(a: CachedRow, b: CachedRow): number {
  return a.__rowid - b.__rowid;
}

/**
 * The statement of a write's shape and each write's values for it, run once
 * per write by the SQL service in one call (prepared once, all or nothing):
 * values never enter the SQL text, and no statement text grows with the rows.
 */
function statementFor(writes: readonly Write[]): { sql: string; rows: unknown[][] } {
  const { op, table, columns } = writes[0];
  if (op === "insert") {
    return { sql: `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")});`, rows: writes.map((w) => w.row) };
  }
  const keyColumns = Object.keys(keyValues(table, writes[0].key));
  const match = keyColumns.map((c) => `${c} = ?`).join(" AND ");
  if (op === "delete") return { sql: `DELETE FROM ${table} WHERE ${match};`, rows: writes.map((w) => w.row) };
  // The row holds the key values first; the statement takes them last.
  const rows = writes.map((w) => w.row.slice(keyColumns.length).concat(w.row.slice(0, keyColumns.length)));
  return { sql: `UPDATE ${table} SET ${columns.map((c) => `${c} = ?`).join(", ")} WHERE ${match};`, rows };
}

export class PullStore {
  private readonly caches = new Map<string, TableCache>();
  private tombstones: Map<string, Set<string>> | null = null;
  private queue: QueuedAction[] = [];
  private pendingWrites = 0;
  private lastWrite: Write | null = null;
  private unit: Unit = { entity: "", localId: "" };
  private nextRowid = INSERTED_ROWID_BASE;

  constructor(readonly db: DbAdapter) {}

  // ---- records -----------------------------------------------------------

  /** Starts the record whose writes, lines and effects follow; `index` names it in a PulledRecordRefused. */
  beginRecord(entity: string, localId = "", index?: number): void {
    this.unit = { entity, localId, index };
  }

  /** Names the current record's local id once it is known (for its failure line). */
  setRecordLocalId(localId: string): void {
    this.unit.localId = localId;
  }

  /** Queues a log line of the current record; it is written once the record's earlier writes are done. */
  log(level: LogLevel, message: string, context?: SyncLogContext): void {
    this.push({ kind: "log", level, message, context });
  }

  /** Queues an in-memory effect of the current record, run in order with its writes. */
  effect(run: () => void): void {
    this.push({ kind: "effect", run });
  }

  /** Queues a WAL checkpoint after the current record's writes. */
  checkpoint(): void {
    this.push({ kind: "checkpoint" });
  }

  /** True once enough writes have gathered to be sent (flush). */
  get full(): boolean {
    return this.pendingWrites >= FLUSH_THRESHOLD;
  }

  // ---- reads -------------------------------------------------------------

  /** The row with this id (a company-lot link: its pair id), or null; soft-deleted rows too. */
  async row(table: string, id: string): Promise<CachedRow | null> {
    const cache = this.cache(table);
    if (!cache.knowsId(id)) await this.loadIds(table, [id]);
    return cache.rows.get(id) ?? null;
  }

  /** The rows whose `column` equals `value`, oldest rowid first. */
  async rowsWith(table: string, column: string, value: string): Promise<CachedRow[]> {
    const cache = this.cache(table);
    if (!cache.knowsValue(column, value)) await this.loadValues(table, column, [value]);
    return cache.rowsWith(column, value);
  }

  /** Every row of the table, oldest rowid first (for small tables). */
  async allRows(table: string): Promise<CachedRow[]> {
    const cache = this.cache(table);
    if (!cache.complete) {
      await this.flush();
      for (const row of await this.db.getAllAsync(`${selectRows(table)};`)) cache.put(String(row.id), row);
      cache.complete = true;
    }
    return [...cache.rows.values()].sort(byRowid);
  }

  /** Reads the unknown ones of these ids in a few statements. */
  async prefetchIds(table: string, ids: Iterable<string>): Promise<void> {
    const cache = this.cache(table);
    const unknown = [...new Set(ids)].filter((id) => id !== "" && !cache.knowsId(id));
    if (unknown.length > 0) await this.loadIds(table, unknown);
  }

  /** Reads the rows of the unknown ones of these values of `column` in a few statements. */
  async prefetchValues(table: string, column: string, values: Iterable<string>): Promise<void> {
    const cache = this.cache(table);
    const unknown = [...new Set(values)].filter((value) => value !== "" && !cache.knowsValue(column, value));
    if (unknown.length > 0) await this.loadValues(table, column, unknown);
  }

  /** Reads the rows that these values name, as ids or else as server ids, in a few statements. */
  async prefetchReferences(table: string, values: readonly string[]): Promise<void> {
    await this.prefetchIds(table, values);
    const rows = this.cache(table).rows;
    await this.prefetchValues(table, "server_id", values.filter((value) => !rows.has(value)));
  }

  /** True when a tombstone marks (entity, localId) deleted for good (every tombstone is read once, on the first question). */
  async isTombstoned(entity: string, localId: string): Promise<boolean> {
    if (!this.tombstones) {
      const tombstones = new Map<string, Set<string>>();
      for (const row of await this.db.getAllAsync<{ entity: unknown; local_id: unknown }>("SELECT entity, local_id FROM sync_tombstones;")) {
        const key = String(row.entity);
        let ids = tombstones.get(key);
        if (!ids) tombstones.set(key, (ids = new Set()));
        ids.add(String(row.local_id));
      }
      this.tombstones = tombstones;
    }
    return this.tombstones.get(entity)?.has(localId) ?? false;
  }

  private async loadIds(table: string, ids: string[]): Promise<void> {
    const cache = this.cache(table);
    await this.flush();
    if (await this.knownEmpty(table, cache)) return;
    for (let at = 0; at < ids.length; at += QUERY_CHUNK) {
      const chunk = ids.slice(at, at + QUERY_CHUNK);
      const rows = await this.db.getAllAsync(`${selectRows(table)} WHERE ${idExpression(table)} IN (SELECT value FROM json_each(?));`, [JSON.stringify(chunk)]);
      for (const row of rows) cache.put(String(row.id), row);
      for (const id of chunk) if (!cache.rows.has(id)) cache.absent.add(id);
    }
  }

  private async loadValues(table: string, column: string, values: string[]): Promise<void> {
    const cache = this.cache(table);
    await this.flush();
    if (await this.knownEmpty(table, cache)) return;
    for (let at = 0; at < values.length; at += QUERY_CHUNK) {
      const chunk = values.slice(at, at + QUERY_CHUNK);
      const rows = await this.db.getAllAsync(`${selectRows(table)} WHERE ${column} IN (SELECT value FROM json_each(?));`, [JSON.stringify(chunk)]);
      for (const row of rows) cache.put(String(row.id), row);
      for (const value of chunk) cache.markKnown(column, value);
    }
  }

  /**
   * True once the table is known to have held no row before this pull: its
   * rows are then exactly those the pull wrote, all in the cache (a first
   * pull into a new account reads nothing back). Asked once per table,
   * before the first write to it.
   */
  private async knownEmpty(table: string, cache: TableCache): Promise<boolean> {
    if (!cache.probed) {
      cache.probed = true;
      const found = await this.db.getFirstAsync(`SELECT 1 AS found FROM ${table} LIMIT 1;`);
      if (found === null) cache.complete = true;
    }
    return cache.complete;
  }

  private cache(table: string): TableCache {
    let cache = this.caches.get(table);
    if (!cache) this.caches.set(table, (cache = new TableCache(INDEXED_COLUMNS[table] ?? ["server_id"])));
    return cache;
  }

  // ---- writes ------------------------------------------------------------

  /** Inserts a row of these column values (a company-lot link is keyed by its pair); `values` becomes the cached row. */
  insert(table: string, values: Row): void {
    const key = table === "company_lots" ? `${values.company_id}|${values.lot_catalog_id}` : String(values.id);
    this.queueWrite("insert", table, key, values);
    values.id = key;
    values.__rowid = this.nextRowid++;
    const cache = this.cache(table);
    cache.noteWrite();
    cache.put(key, values);
  }

  /** Writes these column values (never the key columns) on the row of this key. */
  update(table: string, key: string, values: Row): void {
    const cache = this.cache(table);
    cache.noteWrite();
    cache.patch(key, values);
    this.queueWrite("update", table, key, values);
  }

  /** Deletes the row of this key. */
  delete(table: string, key: string): void {
    const cache = this.cache(table);
    cache.noteWrite();
    cache.remove(key);
    this.queueWrite("delete", table, key, {});
  }

  private queueWrite(op: WriteOp, table: string, key: string, values: Row): void {
    const previous = this.lastWrite;
    const same = previous !== null && previous.op === op && previous.table === table && hasExactlyColumns(values, previous.columns);
    const columns = same ? previous.columns : Object.keys(values);
    const row: unknown[] = op === "insert" ? [] : Object.values(keyValues(table, key));
    for (const column of columns) row.push(values[column] ?? null);
    const write: Write = { op, table, key, columns, row, shape: same ? previous.shape : `${op} ${table} ${columns.join(",")}` };
    this.lastWrite = write;
    this.push({ kind: "write", write });
    this.pendingWrites++;
  }

  private push(action: Action): void {
    this.queue.push({ unit: this.unit, action });
  }

  /**
   * Sends every pending write, in order, and runs the queued lines and
   * effects once the writes before them are done. The writes between two
   * checkpoints go in one transaction, committed with what was written even
   * when a record fails (each statement is all or nothing by itself). Throws
   * PulledRecordError (after logging "Pull entité échoué (SQLite)") when a
   * record's write fails.
   */
  async flush(): Promise<void> {
    const actions = this.queue;
    this.queue = [];
    this.pendingWrites = 0;
    let next = 0;
    while (next < actions.length) {
      if (actions[next].action.kind === "checkpoint") {
        await this.perform(actions[next++]);
        continue;
      }
      let end = next;
      let writes = false;
      for (; end < actions.length && actions[end].action.kind !== "checkpoint"; end++) writes ||= actions[end].action.kind === "write";
      const from = next;
      if (writes) await this.inOneTransaction(() => this.send(actions, from, end));
      else await this.send(actions, from, end);
      next = end;
    }
  }

  /** Sends the actions from `start` to `end` (no checkpoint among them), consecutive writes of one shape as one statement. */
  private async send(actions: QueuedAction[], start: number, end: number): Promise<void> {
    let next = start;
    while (next < end) {
      const { action } = actions[next];
      if (action.kind !== "write") {
        await this.perform(actions[next]);
        next++;
        continue;
      }
      const run = this.runFrom(actions, next, end);
      try {
        const statement = statementFor(run.writes);
        await this.db.runRowsAsync(statement.sql, statement.rows);
      } catch {
        try {
          for (let at = next; at < run.end; at++) await this.perform(actions[at], true);
        } catch (error) {
          if (error instanceof PulledRecordRefused) this.forget();
          throw error;
        }
        next = run.end;
        continue;
      }
      for (let at = next; at < run.end; at++) if (actions[at].action.kind !== "write") await this.perform(actions[at]);
      next = run.end;
    }
  }

  /**
   * Runs `fn` in one transaction (one flush to disk instead of one per
   * statement), unless the handle is in one already. What `fn` wrote is
   * committed even when it fails: its statements are each all or nothing,
   * and the records before a failing one stay applied.
   */
  private async inOneTransaction(fn: () => Promise<void>): Promise<void> {
    const state = sessionStateOf(this.db);
    if (state && state.transactionDepth > 0) return fn();
    await this.db.execAsync("BEGIN;");
    if (state) state.transactionDepth++;
    let failed = false;
    let failure: unknown;
    try {
      await fn();
    } catch (error) {
      [failed, failure] = [true, error];
    } finally {
      if (state) state.transactionDepth--;
    }
    try {
      await this.db.execAsync("COMMIT;");
    } catch (error) {
      await this.db.execAsync("ROLLBACK;").catch(() => undefined);
      if (!failed) [failed, failure] = [true, error];
    }
    if (failed) throw failure;
  }

  /** The longest run of same-shape writes with distinct keys from `start`, passing over lines and effects. */
  private runFrom(actions: QueuedAction[], start: number, stop: number): { writes: Write[]; end: number } {
    const first = (actions[start].action as { write: Write }).write;
    const limit = MAX_ROWS_PER_STATEMENT;
    const writes = [first];
    const keys = new Set([first.key]);
    let end = start + 1;
    for (let at = start + 1; at < stop && writes.length < limit; at++) {
      const action = actions[at].action;
      if (action.kind !== "write") continue;
      if (action.write.shape !== first.shape || keys.has(action.write.key)) break;
      writes.push(action.write);
      keys.add(action.write.key);
      end = at + 1;
    }
    return { writes, end };
  }

  /** Drops what is cached (rows may stand for writes that were dropped): later reads go to the database again. */
  private forget(): void {
    this.caches.clear();
    this.lastWrite = null;
  }

  /**
   * Runs one queued action; a write runs alone. A write whose values the
   * database refuses skips its record (PulledRecordRefused, when the record
   * has an index); any other failure ends the pull with its record named.
   */
  private async perform({ unit, action }: QueuedAction, writeAlone = false): Promise<void> {
    switch (action.kind) {
      case "log":
        syncLog[action.level](action.message, action.context);
        return;
      case "effect":
        action.run();
        return;
      case "checkpoint":
        await checkpointWal(this.db);
        return;
      case "write": {
        if (!writeAlone) return;
        const statement = statementFor([action.write]);
        try {
          await this.db.runAsync(statement.sql, statement.rows[0]);
        } catch (error) {
          if (unit.index !== undefined && isRefusedValue(error)) {
            syncLog.warn("Pull ignoré : enregistrement refusé par la base", { entity: unit.entity, localId: unit.localId });
            throw new PulledRecordRefused(unit.index);
          }
          const message = errorText(error);
          syncLog.error("Pull entité échoué (SQLite)", { entity: unit.entity, localId: unit.localId, message });
          throw new PulledRecordError(message);
        }
      }
    }
  }
}
