// The serial chain of the user interface's database calls, and the wrapper
// that `getDb` hands out.
//
// Transaction isolation. A transaction spans several calls on the one
// connection that every flow shares, so the wrapper keeps a gate per
// connection: `withExclusiveDb` (and `withTransaction`, built on it) takes the
// gate and passes its function a session handle; the session's calls run at
// once (still one at a time, through the chain), while the calls made on the
// shared handle by every other flow wait, in arrival order, until the gate is
// given back. There is no async-local context in the browser, so the session
// handle is the only way to act inside the transaction: a function running in
// a transaction passes its handle on to the repositories it calls. A call on
// the shared handle from inside the transaction would wait for the
// transaction's end, which never comes. Transaction control statements
// (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE) are refused on the shared
// handle, in every statement of a text, so that no flow opens a transaction
// that others would fall into; a session handle stops working when its
// function has ended.
//
// A read followed by a write that depends on it (a repository's update merging
// a change over the stored row) runs through `withRowUpdate`, so that no other
// write lands between the two and gets overwritten with the stale values.

import type { DbAdapter, Row } from "./dbAdapter";
import { splitSqlScript, withoutSqlComments } from "./sqlText";

let tail: Promise<unknown> = Promise.resolve();

/** Queues a task behind every task queued before it; settles with its own result. */
export function runSerial<T>(task: () => Promise<T>): Promise<T> {
  const result = tail.then(task);
  tail = result.then(
    () => undefined,
    () => undefined,
  );
  return result;
}

interface Waiter {
  start(): void;
}

interface Gate {
  owner: object | null;
  waiting: Waiter[];
}

/** Session handles, and the state they were made with. */
interface SessionState {
  open: boolean;
  /** Depth of transactions begun on the session (0: none). */
  transactionDepth: number;
  /** Actions waiting for the outer COMMIT of the session's transaction. */
  afterCommit: (() => void)[];
}

const gates = new WeakMap<DbAdapter, { gate: Gate; inner: DbAdapter }>();
const sessions = new WeakMap<DbAdapter, SessionState>();

const TRANSACTION_CONTROL = /^\s*(BEGIN|COMMIT|END|ROLLBACK|SAVEPOINT|RELEASE)\b/i;

/**
 * Fails when any statement of the text controls a transaction: the SQL
 * service runs every statement of a text, whatever the operation.
 */
function refuseTransactionControl(sql: string): void {
  for (const statement of splitSqlScript(withoutSqlComments(sql))) {
    const match = TRANSACTION_CONTROL.exec(statement);
    if (match) {
      throw new Error(`${match[1].toUpperCase()} refusé sur la base partagée : utiliser withTransaction ou withExclusiveDb.`);
    }
  }
}

function whenFree<T>(gate: Gate, task: () => Promise<T>): Promise<T> {
  if (gate.owner === null && gate.waiting.length === 0) return runSerial(task);
  return new Promise<T>((resolve, reject) => {
    gate.waiting.push({ start: () => void runSerial(task).then(resolve, reject) });
  });
}

function acquire(gate: Gate): Promise<object> {
  const token = {};
  if (gate.owner === null && gate.waiting.length === 0) {
    gate.owner = token;
    return Promise.resolve(token);
  }
  return new Promise((resolve) => {
    gate.waiting.push({
      start: () => {
        gate.owner = token;
        resolve(token);
      },
    });
  });
}

function release(gate: Gate, token: object): void {
  if (gate.owner !== token) return;
  gate.owner = null;
  // Waiting calls are queued in order until the next owner takes the gate.
  while (gate.owner === null && gate.waiting.length > 0) gate.waiting.shift()!.start();
}

/**
 * Wraps an adapter so that each of its six statement operations runs as one
 * step of `runSerial` and waits while another flow holds the connection;
 * `close` is the wrapped adapter's own, not queued.
 */
export function serializeDbAdapter(inner: DbAdapter): DbAdapter {
  const gate: Gate = { owner: null, waiting: [] };
  const shared: DbAdapter = {
    execAsync(sql) {
      return guarded(sql, () => inner.execAsync(sql));
    },
    runAsync(sql, ...args) {
      return guarded(sql, () => inner.runAsync(sql, ...args));
    },
    runRowsAsync(sql, rows) {
      return guarded(sql, () => inner.runRowsAsync(sql, rows));
    },
    runGroupAsync(statements) {
      return guarded(statements.map(({ sql }) => sql).join(";\n"), () => inner.runGroupAsync(statements));
    },
    getFirstAsync<T = Row>(sql: string, ...args: unknown[]) {
      return guarded(sql, () => inner.getFirstAsync<T>(sql, ...args));
    },
    getAllAsync<T = Row>(sql: string, ...args: unknown[]) {
      return guarded(sql, () => inner.getAllAsync<T>(sql, ...args));
    },
    getAllOfEachAsync(queries) {
      return guarded(queries.join(";\n"), () => inner.getAllOfEachAsync(queries));
    },
    close: () => inner.close(),
  };
  function guarded<T>(sql: string, task: () => Promise<T>): Promise<T> {
    try {
      refuseTransactionControl(sql);
    } catch (error) {
      return Promise.reject(error);
    }
    return whenFree(gate, task);
  }
  gates.set(shared, { gate, inner });
  return shared;
}

function createSession(inner: DbAdapter, state: SessionState): DbAdapter {
  const run = <T>(task: () => Promise<T>): Promise<T> => {
    if (!state.open) return Promise.reject(new Error("Session de base terminée : ce handle n'est plus utilisable."));
    return runSerial(task);
  };
  const session: DbAdapter = {
    execAsync: (sql) => run(() => inner.execAsync(sql)),
    runAsync: (sql, ...args) => run(() => inner.runAsync(sql, ...args)),
    runRowsAsync: (sql, rows) => run(() => inner.runRowsAsync(sql, rows)),
    runGroupAsync: (statements) => run(() => inner.runGroupAsync(statements)),
    getFirstAsync: <T = Row>(sql: string, ...args: unknown[]) => run(() => inner.getFirstAsync<T>(sql, ...args)),
    getAllAsync: <T = Row>(sql: string, ...args: unknown[]) => run(() => inner.getAllAsync<T>(sql, ...args)),
    getAllOfEachAsync: (queries) => run(() => inner.getAllOfEachAsync(queries)),
    close: () => Promise.reject(new Error("Une session ne ferme pas la base.")),
  };
  sessions.set(session, state);
  return session;
}

/** The session state of a session handle, or undefined for any other adapter. */
export function sessionStateOf(db: DbAdapter): SessionState | undefined {
  return sessions.get(db);
}

/**
 * Runs `fn` with the connection of `db` to itself: on a shared handle, waits
 * for the flows ahead, then gives `fn` a session handle while every other
 * flow's calls wait; the gate is given back when `fn` settles. On a session
 * or an unwrapped adapter, `fn` simply gets that adapter. Yields `fn`'s
 * result or failure.
 */
export async function withExclusiveDb<T>(db: DbAdapter, fn: (session: DbAdapter) => Promise<T>): Promise<T> {
  const shared = gates.get(db);
  if (!shared) return fn(db);
  const token = await acquire(shared.gate);
  const state: SessionState = { open: true, transactionDepth: 0, afterCommit: [] };
  try {
    return await fn(createSession(shared.inner, state));
  } finally {
    state.open = false;
    release(shared.gate, token);
  }
}

const rowUpdateTails = new WeakMap<DbAdapter, Promise<unknown>>();

/**
 * Runs a read of stored rows and the write that depends on it as one step.
 * On a shared handle the connection is held for `fn` (as `withExclusiveDb`
 * does), so no other flow's call runs between its read and its write; on a
 * session, such steps of that session run one after another. `fn` gets the
 * handle to use and must not start another step on it (it would wait for
 * itself). Yields `fn`'s result or failure.
 */
export function withRowUpdate<T>(db: DbAdapter, fn: (handle: DbAdapter) => Promise<T>): Promise<T> {
  return withExclusiveDb(db, (handle) => {
    const result = (rowUpdateTails.get(handle) ?? Promise.resolve()).then(() => fn(handle));
    rowUpdateTails.set(
      handle,
      result.then(
        () => undefined,
        () => undefined,
      ),
    );
    return result;
  });
}
