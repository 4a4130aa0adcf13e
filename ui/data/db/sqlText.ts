// Statement text handling of the database adapter: splitting a script into
// statements, numbering "?" placeholders the way the SQL service binds them,
// and converting bound values to what travels over the bridge.
//
// Only apostrophes delimit literals: double-quoted names and "--" comments get
// no special treatment, so the scripts of this program keep apostrophes out of
// their comments.

/** A value as the SQL service receives it. */
export type SqlValue = null | string | number;

const TRIGGER_START = /^CREATE\s+TRIGGER\b/i;
const TRIGGER_END = /\bEND\s*$/i;

const APOSTROPHE = 0x27;
const SEMICOLON = 0x3b;
const QUESTION_MARK = 0x3f;

/**
 * The index just past the quoted literal that opens at `start` (an
 * apostrophe): a doubled apostrophe inside it does not end it, and an unended
 * literal runs to the end of the text.
 */
function literalEnd(sql: string, start: number): number {
  let from = start + 1;
  for (;;) {
    const close = sql.indexOf("'", from);
    if (close < 0) return sql.length;
    if (sql.charCodeAt(close + 1) !== APOSTROPHE) return close + 1;
    from = close + 2;
  }
}

/** Calls `onFound` with the index of each `code` character outside a quoted literal, in order. */
function atEachOutsideLiterals(sql: string, code: number, onFound: (index: number) => void): void {
  let i = 0;
  while (i < sql.length) {
    const at = sql.charCodeAt(i);
    if (at === APOSTROPHE) {
      i = literalEnd(sql, i);
      continue;
    }
    if (at === code) onFound(i);
    i++;
  }
}

// The functions below walk the text by index and cut it into slices, rather
// than building strings a character at a time: they run on every statement
// and on the whole schema while an account opens.

/**
 * Splits a script into its statements at each ";" outside a quoted literal,
 * keeping a CREATE TRIGGER statement whole up to its END. Pieces are trimmed;
 * empty pieces are dropped. Never fails.
 */
export function splitSqlScript(sql: string): string[] {
  const pieces: string[] = [];
  let pieceStart = 0;
  atEachOutsideLiterals(sql, SEMICOLON, (i) => {
    const piece = sql.slice(pieceStart, i);
    // Inside a trigger's body the semicolon stays in the piece.
    if (TRIGGER_START.test(piece.trimStart()) && !TRIGGER_END.test(piece)) return;
    const trimmed = piece.trim();
    if (trimmed !== "") pieces.push(trimmed);
    pieceStart = i + 1;
  });
  const last = sql.slice(pieceStart).trim();
  if (last !== "") pieces.push(last);
  return pieces;
}

const QUOTE_CLOSERS: Readonly<Record<string, string>> = { "'": "'", '"': '"', "`": "`", "[": "]" };

/**
 * The text with each "--" comment (to the end of its line) and each block
 * comment replaced by a space, the way SQLite reads them: comment marks inside
 * quoted literals and quoted names are text. An unended block comment runs to
 * the end. Never fails.
 */
export function withoutSqlComments(sql: string): string {
  let out = "";
  // Start of the text not yet copied to `out`.
  let kept = 0;
  let i = 0;
  while (i < sql.length) {
    const closer = QUOTE_CLOSERS[sql[i]];
    if (closer !== undefined) {
      const end = sql.indexOf(closer, i + 1);
      i = end < 0 ? sql.length : end + 1;
    } else if (sql.startsWith("--", i)) {
      const end = sql.indexOf("\n", i);
      out += `${sql.slice(kept, i)} `;
      i = kept = end < 0 ? sql.length : end;
    } else if (sql.startsWith("/*", i)) {
      const end = sql.indexOf("*/", i + 2);
      out += `${sql.slice(kept, i)} `;
      i = kept = end < 0 ? sql.length : end + 2;
    } else {
      i++;
    }
  }
  return kept === 0 ? sql : out + sql.slice(kept);
}

/** Replaces each "?" outside a quoted literal by "$1", "$2", ... in order. */
export function toNumberedPlaceholders(sql: string): string {
  if (!sql.includes("?")) return sql;
  let out = "";
  let kept = 0;
  let count = 0;
  atEachOutsideLiterals(sql, QUESTION_MARK, (i) => {
    out += `${sql.slice(kept, i)}$${++count}`;
    kept = i + 1;
  });
  return out + sql.slice(kept);
}

/**
 * Converts bound values for the service: null and undefined become null,
 * flags "1" / "0", integers (and big integers) their decimal text; other
 * numbers and texts pass unchanged.
 */
export function normalizeSqlParams(params: readonly unknown[]): SqlValue[] {
  return params.map((value): SqlValue => {
    if (value === null || value === undefined) return null;
    if (typeof value === "boolean") return value ? "1" : "0";
    if (typeof value === "bigint") return value.toString();
    if (typeof value === "number") {
      if (Number.isSafeInteger(value)) return String(value);
      return Number.isFinite(value) && Number.isInteger(value) ? BigInt(value).toString() : value;
    }
    return value as SqlValue;
  });
}

/**
 * The parameter list of an adapter call: a single list argument is the list
 * itself, otherwise the arguments are. Null when no value argument was given.
 */
export function paramsOfCall(args: readonly unknown[]): unknown[] | null {
  if (args.length === 0) return null;
  if (args.length === 1 && Array.isArray(args[0])) return args[0] as unknown[];
  return [...args];
}
