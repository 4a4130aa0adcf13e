// The pull's write path alone: 20,000 rows of 15 columns written in
// statements of 2,000 rows, as one statement reading the rows from a bound
// JSON text (json_each) and as one prepared statement run once per row by
// the SQL service (execute_rows), in alternating rounds so that both see the
// same load. Prints the medians; asserts nothing.

import { it } from "vitest";
import { openTestDb } from "../../ui/data/testing/testDb";
import { median } from "./rounds";

it("writes 20,000 rows both ways", async () => {
  const t = await openTestDb({ batch: true });
  const cols = Array.from({ length: 14 }, (_, i) => `c${i}`);
  await t.adapter.execAsync(`PRAGMA journal_mode = WAL; CREATE TABLE r (id TEXT PRIMARY KEY, ${cols.map((c) => `${c} TEXT`).join(", ")});`);
  const rowsOf = (round: number, chunk: number) => Array.from({ length: 2000 }, (_, i) => [`${round}-${chunk}-${i}`, ...cols.map((c, j) => (j % 3 === 0 ? j * i : `valeur ${c} ${i}`))]);
  const all = ["id", ...cols];
  const json: number[] = [], rows: number[] = [];
  for (let round = 0; round < 6; round++) {
    for (const kind of ["json", "rows"]) {
      const started = performance.now();
      for (let chunk = 0; chunk < 10; chunk++) {
        const data = rowsOf(round * 2 + (kind === "json" ? 0 : 1), chunk);
        if (kind === "json") {
          await t.adapter.runAsync(`INSERT INTO r (${all.join(", ")}) SELECT ${all.map((_, i) => `json_extract(v.value, '$[${i}]')`).join(", ")} FROM json_each(?) AS v ORDER BY v.key;`, [JSON.stringify(data)]);
        } else {
          await t.adapter.runRowsAsync(`INSERT INTO r (${all.join(", ")}) VALUES (${all.map(() => "?").join(", ")});`, data);
        }
      }
      (kind === "json" ? json : rows).push(performance.now() - started);
    }
  }
  console.info(`[bench] 20,000 rows of 15 columns: json_each ${median(json).toFixed(0)} ms (${json.map((v) => v.toFixed(0)).join(", ")}); execute_rows ${median(rows).toFixed(0)} ms (${rows.map((v) => v.toFixed(0)).join(", ")})`);
  await t.dispose();
});
