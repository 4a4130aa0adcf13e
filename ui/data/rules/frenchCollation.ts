// How names, titles and texts compare wherever lists are ordered: French
// collation, accents and case ignored.

const COLLATOR = new Intl.Collator("fr", { sensitivity: "base" });

/** Negative, zero or positive as `a` sorts before, with or after `b`. */
export function compareFrench(a: string, b: string): number {
  return COLLATOR.compare(a, b);
}

/** Numbers in ascending order (sort keys, where no key is the largest safe integer). */
export function compareNumbers(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
