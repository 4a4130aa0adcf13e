// A catalogue entry's new code, carried to the project lots that bear the
// entry's code and name. Numeric codes in the way are shifted up by one;
// temporary codes keep the unique code column free of collisions meanwhile.
// The category's display orders are renumbered in code order.

import type { DbAdapter, Row } from "../db/dbAdapter";
import { nowIso } from "../db/ids";
import { compareCatalogCodes, padCode, parseNumericCode } from "./lotCatalogCodes";
import { withTransaction } from "../db/transaction";

const SET_CODE = "UPDATE lot_catalog SET code = ?, updated_at = ? WHERE id = ?;";
const SET_LOT_NUMBER = "UPDATE lots SET number = ?, updated_at = ? WHERE deleted_at IS NULL AND number = ? AND name = ?;";
const SET_ORDER = "UPDATE lot_catalog SET display_order = ?, updated_at = ? WHERE id = ?;";
const SET_LOT_ORDER = "UPDATE lots SET display_order = ?, updated_at = ? WHERE deleted_at IS NULL AND number = ? AND name = ?;";

const text = (value: unknown) => (value === null || value === undefined ? "" : String(value));
const tmpLotNumber = (id: string) => `__TMP_LOT_NUM__${id}__${Date.now()}`;

interface Shift {
  id: string;
  name: string;
  oldCode: string;
  newCode: string;
  tmpCode: string;
  tmpNumber: string;
}

export type CascadeOutcome = { kind: "missing" } | { kind: "unchanged" } | { kind: "moved"; renumberedIds: string[] };

/**
 * Gives the entry `id` the code `newCode` (see the module comment). Fails with
 * "Numéro / code obligatoire" for a blank code, with the conflict messages
 * when a non-numeric code stands in the way, or with the database's error;
 * every failure inside the transaction rolls it back.
 */
export async function moveCatalogCode(db: DbAdapter, id: string, newCode: string): Promise<CascadeOutcome> {
  const entry = await db.getFirstAsync<Row>("SELECT * FROM lot_catalog WHERE id = ?;", [id]);
  if (!entry) return { kind: "missing" };
  const target = (newCode ?? "").trim();
  if (target === "") throw new Error("Numéro / code obligatoire");
  const old = text(entry.code).trim();
  if (old === target) return { kind: "unchanged" };
  const conflictBefore = await db.getFirstAsync("SELECT id, name FROM lot_catalog WHERE id <> ? AND lower(code) = lower(?) LIMIT 1;", [id, target]);
  const name = text(entry.name);
  const category = text(entry.category);

  const renumberedIds = await withTransaction(db, async (tx) => {
    const now = nowIso();
    const conflict = await tx.getFirstAsync<Row>("SELECT * FROM lot_catalog WHERE id <> ? AND lower(code) = lower(?) LIMIT 1;", [id, target]);
    if (conflict) {
      const targetCode = parseNumericCode(target);
      if (!parseNumericCode(old) || !targetCode || !parseNumericCode(text(conflict.code))) {
        throw new Error(conflictBefore ? "Ce code est déjà utilisé dans le catalogue. Utilisez un code libre." : "Conflit de code non numérique. Utilisez un code libre.");
      }
      const shifts = await plannedShifts(tx, id, category, targetCode);
      for (const shift of shifts) {
        await tx.runAsync(SET_CODE, [shift.tmpCode, now, shift.id]);
        await tx.runAsync(SET_LOT_NUMBER, [shift.tmpNumber, now, shift.oldCode, shift.name]);
      }
      const movedTmp = tmpLotNumber(id);
      await tx.runAsync(SET_LOT_NUMBER, [movedTmp, now, old, name]);
      await tx.runAsync(SET_CODE, [target, now, id]);
      for (const shift of shifts) {
        await tx.runAsync(SET_CODE, [shift.newCode, now, shift.id]);
        await tx.runAsync(SET_LOT_NUMBER, [shift.newCode, now, shift.tmpNumber, shift.name]);
      }
      await tx.runAsync(SET_LOT_NUMBER, [target, now, movedTmp, name]);
    } else {
      await tx.runAsync(SET_CODE, [target, now, id]);
      const movedTmp = tmpLotNumber(id);
      await tx.runAsync(SET_LOT_NUMBER, [movedTmp, now, old, name]);
      await tx.runAsync(SET_LOT_NUMBER, [target, now, movedTmp, name]);
    }
    return renumberCategory(tx, category, now);
  });
  return { kind: "moved", renumberedIds };
}

/** The active entries of the category (but the moved one) with a numeric code at least the target's, highest first. */
async function plannedShifts(tx: DbAdapter, movedId: string, category: string, target: { value: number; width: number }): Promise<Shift[]> {
  const rows = await tx.getAllAsync<Row>("SELECT * FROM lot_catalog WHERE is_active = 1 AND category = ?;", [category]);
  const ms = Date.now();
  return rows
    .filter((row) => String(row.id) !== movedId)
    .map((row) => ({ row, code: parseNumericCode(text(row.code)) }))
    .filter((item): item is { row: Row; code: { value: number; width: number } } => item.code !== null && item.code.value >= target.value)
    .sort((a, b) => b.code.value - a.code.value)
    .map(({ row, code }) => ({
      id: String(row.id),
      name: text(row.name),
      oldCode: text(row.code),
      newCode: padCode(code.value + 1, Math.max(code.width, target.width)),
      tmpCode: `__TMP_CAT_CODE__${String(row.id)}__${ms}`,
      tmpNumber: `__TMP_LOT_NUM__${String(row.id)}__${ms}`,
    }));
}

/** Display orders 1..n of the active entries of the category in code order, carried to their project lots. */
async function renumberCategory(tx: DbAdapter, category: string, now: string): Promise<string[]> {
  const rows = await tx.getAllAsync<Row>("SELECT id, code, name FROM lot_catalog WHERE is_active = 1 AND category = ?;", [category]);
  const sorted = [...rows].sort((a, b) => compareCatalogCodes(text(a.code), text(b.code)));
  for (const [index, row] of sorted.entries()) {
    await tx.runAsync(SET_ORDER, [index + 1, now, row.id]);
    await tx.runAsync(SET_LOT_ORDER, [index + 1, now, text(row.code), text(row.name)]);
  }
  return sorted.map((row) => String(row.id));
}
