// One lock per account over the files of its folder. The operations that
// write a new file and then the row naming it (imports, drops, re-encodings,
// the copies of a carry-over) hold it shared and run side by side; the
// clean-up of unreferenced files holds it alone, so that it never sees a file
// whose row is not written yet. Requests start in arrival order: a waiting
// clean-up is not overtaken by later writers.
//
// Never take the lock again inside a function that holds it (a clean-up
// waiting in between would wait for the outer holder, which waits for it),
// and take it before a transaction, never inside one (the clean-up reads the
// database while it holds the lock).

import { getCurrentAccountId } from "./accountDb";

interface Waiter {
  exclusive: boolean;
  start(): void;
}

interface AccountLock {
  shared: number;
  exclusive: boolean;
  waiting: Waiter[];
}

const locks = new Map<string, AccountLock>();

function canStart(lock: AccountLock, exclusive: boolean): boolean {
  return exclusive ? !lock.exclusive && lock.shared === 0 : !lock.exclusive;
}

function take(lock: AccountLock, exclusive: boolean): void {
  if (exclusive) lock.exclusive = true;
  else lock.shared++;
}

function startWaiting(account: string, lock: AccountLock): void {
  while (lock.waiting.length > 0 && canStart(lock, lock.waiting[0].exclusive)) {
    const next = lock.waiting.shift()!;
    take(lock, next.exclusive);
    next.start();
  }
  if (!lock.exclusive && lock.shared === 0 && lock.waiting.length === 0) locks.delete(account);
}

async function withAccountFileLock<T>(exclusive: boolean, fn: () => Promise<T>): Promise<T> {
  const account = getCurrentAccountId() ?? "";
  let lock = locks.get(account);
  if (!lock) {
    lock = { shared: 0, exclusive: false, waiting: [] };
    locks.set(account, lock);
  }
  const held = lock;
  if (held.waiting.length === 0 && canStart(held, exclusive)) take(held, exclusive);
  else await new Promise<void>((start) => held.waiting.push({ exclusive, start }));
  try {
    return await fn();
  } finally {
    if (exclusive) held.exclusive = false;
    else held.shared--;
    startWaiting(account, held);
  }
}

/** Runs `fn` while holding the bound account's file lock shared (writers of new files). */
export function withSharedAccountFileLock<T>(fn: () => Promise<T>): Promise<T> {
  return withAccountFileLock(false, fn);
}

/** Runs `fn` while holding the bound account's file lock alone (the clean-up of unreferenced files). */
export function withExclusiveAccountFileLock<T>(fn: () => Promise<T>): Promise<T> {
  return withAccountFileLock(true, fn);
}
