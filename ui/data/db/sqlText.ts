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

/**
 * Calls `onChunk` for each character of `sql` with whether it lies outside a
 * quoted literal; a doubled apostrophe inside a literal is passed as one
 * two-character chunk and does not end the literal.
 */
function scanSql(sql: string, onChunk: (chunk: string, outsideLiteral: boolean) => void): void {
  let inLiteral = false;
  for (let i = 0; i < sql.length; i++) {
    const ch = sql[i];
    if (ch === "'") {
      if (inLiteral && sql[i + 1] === "'") {
        onChunk("''", false);
        i++;
        continue;
      }
      inLiteral = !inLiteral;
      onChunk(ch, false);
      continue;
    }
    onChunk(ch, !inLiteral);
  }
}

/**
 * Splits a script into its statements at each ";" outside a quoted literal,
 * keeping a CREATE TRIGGER statement whole up to its END. Pieces are trimmed;
 * empty pieces are dropped. Never fails.
 */
export function splitSqlScript(sql: string): string[] {
  const pieces: string[] = [];
  let piece = "";
  scanSql(sql, (chunk, outside) => {
    if (chunk === ";" && outside) {
      const head = piece.trimStart();
      if (TRIGGER_START.test(head) && !TRIGGER_END.test(piece)) {
        piece += chunk;
        return;
      }
      const trimmed = piece.trim();
      if (trimmed !== "") pieces.push(trimmed);
      piece = "";
      return;
    }
    piece += chunk;
  });
  const last = piece.trim();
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
  let i = 0;
  while (i < sql.length) {
    const ch = sql[i];
    const closer = QUOTE_CLOSERS[ch];
    if (closer !== undefined) {
      const end = sql.indexOf(closer, i + 1);
      const next = end < 0 ? sql.length : end + 1;
      out += sql.slice(i, next);
      i = next;
    } else if (sql.startsWith("--", i)) {
      const end = sql.indexOf("\n", i);
      out += " ";
      i = end < 0 ? sql.length : end;
    } else if (sql.startsWith("/*", i)) {
      const end = sql.indexOf("*/", i + 2);
      out += " ";
      i = end < 0 ? sql.length : end + 2;
    } else {
      out += ch;
      i++;
    }
  }
  return out;
}

/** Replaces each "?" outside a quoted literal by "$1", "$2", ... in order. */
export function toNumberedPlaceholders(sql: string): string {
  let out = "";
  let count = 0;
  scanSql(sql, (chunk, outside) => {
    out += chunk === "?" && outside ? `$${++count}` : chunk;
  });
  return out;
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
