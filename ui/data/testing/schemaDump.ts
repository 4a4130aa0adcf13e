// Reads a database file's layout and rows on a connection of its own.

import { withDatabaseFile } from "./harnessSql";

export interface SchemaDump {
  tables: Record<string, string[]>;
  indexes: Record<string, string>;
  uniqueIndexes: string[];
  triggers: Record<string, string>;
}

const names = (rows: { name: string | null }[]) => rows.map((r) => r.name ?? "");

export function dumpSchema(path: string): Promise<SchemaDump> {
  return withDatabaseFile(path, async (db) => {
    const objects = await db.select<{ type: string; name: string; tbl_name: string }>(
      "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name",
    );
    const dump: SchemaDump = { tables: {}, indexes: {}, uniqueIndexes: [], triggers: {} };
    for (const object of objects) {
      if (object.type === "table") {
        dump.tables[object.name] = names(await db.select(`SELECT name FROM pragma_table_info('${object.name}')`));
      } else if (object.type === "index") {
        const columns = names(await db.select(`SELECT name FROM pragma_index_info('${object.name}') ORDER BY seqno`));
        dump.indexes[object.name] = `${object.tbl_name}(${columns.join(",")})`;
        const [list] = await db.select<{ u: number }>(`SELECT "unique" AS u FROM pragma_index_list('${object.tbl_name}') WHERE name = $1`, [object.name]);
        if (list.u) dump.uniqueIndexes.push(object.name);
      } else if (object.type === "trigger") {
        dump.triggers[object.name] = object.tbl_name;
      }
    }
    return dump;
  });
}

/** Every row of every table, sorted, for before/after comparisons. */
export function dumpRows(path: string): Promise<Record<string, unknown[]>> {
  return withDatabaseFile(path, async (db) => {
    const tables = names(await db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    const rows: Record<string, unknown[]> = {};
    for (const table of tables) rows[table] = await db.select(`SELECT * FROM "${table}" ORDER BY 1, 2`);
    return rows;
  });
}

/** PRAGMA table_info's notnull flag of one column. */
export function columnNotNull(path: string, table: string, column: string): Promise<boolean> {
  return withDatabaseFile(path, async (db) => {
    const [row] = await db.select<{ nn: number }>(`SELECT "notnull" AS nn FROM pragma_table_info('${table}') WHERE name = $1`, [column]);
    return row.nn !== 0;
  });
}
