// Text helpers of the lexicon engine: the comparison key of a text, word
// boundaries, and the edit distance of the fuzzy pass.

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;
const COMBINING_MARKS = /\p{M}+/gu;
const NOT_KEY_CHARACTER = /[^\p{L}\p{N}\s']/gu;
const ASCII_PLAIN = /^[A-Za-z0-9 ]*$/;

/**
 * The comparison key of a text: lower case, accents removed, hyphens and any
 * other sign but the straight apostrophe turned into spaces, spaces collapsed.
 * « Étanchéité à l'air » → « etancheite a l'air »; « BA-13 » → « ba 13 ».
 */
export function normalizeLexiconText(text: string): string {
  // Most spans of a site note are plain ASCII words: same key, far fewer steps.
  if (ASCII_PLAIN.test(text)) return text.toLowerCase().replace(/ +/g, " ").trim();
  return text
    .normalize("NFC")
    .toLowerCase()
    .replace(/[\u0060\u00b4]/g, "'")
    .normalize("NFD")
    .replace(COMBINING_MARKS, "")
    .replace(/-/g, " ")
    .replace(NOT_KEY_CHARACTER, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/** True when the one character is a Unicode letter or number. */
export function hasLetterOrDigit(character: string | undefined): boolean {
  return character !== undefined && character !== "" && LETTER_OR_DIGIT.test(character);
}

/** True when [start, end) is a non-empty span of the text with no letter or digit touching it on either side. */
export function isWordBounded(text: string, start: number, end: number): boolean {
  if (start < 0 || end > text.length || start >= end) return false;
  const before = start > 0 ? text[start - 1] : undefined;
  const after = end < text.length ? text[end] : undefined;
  return !hasLetterOrDigit(before) && !hasLetterOrDigit(after);
}

/** Unit-cost edit distance over characters, with one row of 16-bit cells. */
export function levenshtein(a: string, b: string): number {
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
  const row = new Uint16Array(b.length + 1);
  for (let j = 0; j <= b.length; j += 1) row[j] = j;
  for (let i = 1; i <= a.length; i += 1) {
    let diagonal = row[0];
    row[0] = i;
    for (let j = 1; j <= b.length; j += 1) {
      const above = row[j];
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      row[j] = Math.min(above + 1, row[j - 1] + 1, diagonal + cost);
      diagonal = above;
    }
  }
  return row[b.length];
}

/** Lower case that keeps every character's position (a character whose lower case is longer stays as it is). */
export function lowerCaseKeepingPositions(text: string): string {
  const lowered = text.toLowerCase();
  if (lowered.length === text.length) return lowered;
  let result = "";
  for (let i = 0; i < text.length; i += 1) {
    const lower = text[i].toLowerCase();
    result += lower.length === 1 ? lower : text[i];
  }
  return result;
}
