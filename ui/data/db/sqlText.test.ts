import { describe, expect, it } from "vitest";
import { normalizeSqlParams, paramsOfCall, splitSqlScript, toNumberedPlaceholders, withoutSqlComments } from "./sqlText";

describe("splitSqlScript", () => {
  it.each([
    ["empty script", "", []],
    ["white space and semicolons only", "  ;\n ;; \t", []],
    ["two statements, trimmed", " SELECT 1 ;\nSELECT 2", ["SELECT 1", "SELECT 2"]],
    [
      "semicolon and doubled apostrophe inside a literal",
      "INSERT INTO t (a) VALUES ('x; y l''eau'); SELECT 1;",
      ["INSERT INTO t (a) VALUES ('x; y l''eau')", "SELECT 1"],
    ],
    [
      "trigger kept whole up to END, then the next statement",
      "CREATE TRIGGER IF NOT EXISTS trg BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 't; non'); END;\nSELECT 2;",
      ["CREATE TRIGGER IF NOT EXISTS trg BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 't; non'); END", "SELECT 2"],
    ],
    [
      "trigger words in any case and spacing, end in lower case",
      "  create \n trigger x after insert on t begin update t set a = 1; end ; select 3",
      ["create \n trigger x after insert on t begin update t set a = 1; end", "select 3"],
    ],
    ["a comment stays at the head of the next piece", "-- note\nSELECT 1; SELECT 2", ["-- note\nSELECT 1", "SELECT 2"]],
    ["an apostrophe in a comment keeps the rest in one piece", "-- l'ordre\nSELECT 1; SELECT 2;", ["-- l'ordre\nSELECT 1; SELECT 2;"]],
    ["double quotes are no literal", 'SELECT "a;b"', ['SELECT "a', 'b"']],
    ["an unended literal runs to the end", "SELECT 1; SELECT 'a; b", ["SELECT 1", "SELECT 'a; b"]],
    ["a literal ending in a doubled apostrophe", "SELECT 'a'''; SELECT ''", ["SELECT 'a'''", "SELECT ''"]],
  ])("%s", (_name, script, expected) => {
    expect(splitSqlScript(script)).toEqual(expected);
  });
});

describe("withoutSqlComments", () => {
  it.each([
    ["line comments, with an apostrophe", "SELECT 1; -- l'ordre\nBEGIN;", "SELECT 1;  \nBEGIN;"],
    ["block comments, unended at the end", "/* a */SELECT 1 /* b", " SELECT 1  "],
    ["comment marks inside literals and quoted names", "SELECT '--x', \"/*y\", `--`, [--] FROM t", "SELECT '--x', \"/*y\", `--`, [--] FROM t"],
    ["a doubled apostrophe keeps the literal open", "SELECT 'l''-- eau' -- fin", "SELECT 'l''-- eau'  "],
    ["comments first, side by side, and last without a line end", "-- a\n/* b *//* c */SELECT 1--d", " \n  SELECT 1 "],
    ["text without comments", "SELECT 'a' FROM t", "SELECT 'a' FROM t"],
  ])("%s", (_name, sql, expected) => {
    expect(withoutSqlComments(sql)).toBe(expected);
  });
});

describe("toNumberedPlaceholders", () => {
  it.each([
    ["SELECT * FROM t WHERE a = ? AND b = ?", "SELECT * FROM t WHERE a = $1 AND b = $2"],
    ["SELECT '?' AS q, x FROM t WHERE y = ?", "SELECT '?' AS q, x FROM t WHERE y = $1"],
    ["SELECT 'it''s ?', ? FROM t", "SELECT 'it''s ?', $1 FROM t"],
    ["SELECT 1", "SELECT 1"],
    ["?, ?", "$1, $2"],
    ["SELECT ? || 'a'''||?||'?", "SELECT $1 || 'a'''||$2||'?"],
  ])("%s", (sql, expected) => {
    expect(toNumberedPlaceholders(sql)).toBe(expected);
  });
});

describe("normalizeSqlParams", () => {
  it("converts flags and integers to text and keeps other values", () => {
    expect(normalizeSqlParams([true, false, 0, 12, 2.5, null, undefined, "texte", -7, 12n, -0])).toEqual([
      "1",
      "0",
      "0",
      "12",
      2.5,
      null,
      null,
      "texte",
      "-7",
      "12",
      "0",
    ]);
  });

  it("writes large integers in decimal, never in exponent form, and keeps non-finite numbers", () => {
    expect(normalizeSqlParams([1e21, 9007199254740993n, Number.NaN, Infinity])).toEqual(["1000000000000000000000", "9007199254740993", Number.NaN, Infinity]);
  });
});

describe("paramsOfCall", () => {
  it("treats one list argument as the list and separate arguments as the list", () => {
    expect(paramsOfCall([["a", 1]])).toEqual(["a", 1]);
    expect(paramsOfCall(["a", 1])).toEqual(["a", 1]);
    expect(paramsOfCall([[]])).toEqual([]);
    expect(paramsOfCall([])).toBeNull();
  });
});
