// Reads a database file's layout and rows on a connection of its own.

import Database from "better-sqlite3";

export interface SchemaDump {
  tables: Record<string, string[]>;
  indexes: Record<string, string>;
  uniqueIndexes: string[];
  triggers: Record<string, string>;
}

export function dumpSchema(path: string): SchemaDump {
  const db = new Database(path, { readonly: true, fileMustExist: true });
  try {
    const objects = db.prepare("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name").all() as {
      type: string;
      name: string;
      tbl_name: string;
    }[];
    const dump: SchemaDump = { tables: {}, indexes: {}, uniqueIndexes: [], triggers: {} };
    for (const object of objects) {
      if (object.type === "table") {
        dump.tables[object.name] = (db.prepare(`SELECT name FROM pragma_table_info('${object.name}')`).all() as { name: string }[]).map((r) => r.name);
      } else if (object.type === "index") {
        const columns = (db.prepare(`SELECT name FROM pragma_index_info('${object.name}') ORDER BY seqno`).all() as { name: string | null }[]).map((r) => r.name ?? "");
        dump.indexes[object.name] = `${object.tbl_name}(${columns.join(",")})`;
        const list = db.prepare(`SELECT "unique" AS u FROM pragma_index_list('${object.tbl_name}') WHERE name = ?`).get(object.name) as { u: number };
        if (list.u) dump.uniqueIndexes.push(object.name);
      } else if (object.type === "trigger") {
        dump.triggers[object.name] = object.tbl_name;
      }
    }
    return dump;
  } finally {
    db.close();
  }
}

/** Every row of every table, sorted, for before/after comparisons. */
export function dumpRows(path: string): Record<string, unknown[]> {
  const db = new Database(path, { readonly: true, fileMustExist: true });
  try {
    const tables = (db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name").all() as { name: string }[]).map((r) => r.name);
    const rows: Record<string, unknown[]> = {};
    for (const table of tables) rows[table] = db.prepare(`SELECT * FROM "${table}" ORDER BY 1, 2`).all();
    return rows;
  } finally {
    db.close();
  }
}

/** PRAGMA table_info's notnull flag of one column. */
export function columnNotNull(path: string, table: string, column: string): boolean {
  const db = new Database(path, { readonly: true, fileMustExist: true });
  try {
    const row = db.prepare(`SELECT "notnull" AS nn FROM pragma_table_info('${table}') WHERE name = ?`).get(column) as { nn: number };
    return row.nn !== 0;
  } finally {
    db.close();
  }
}
