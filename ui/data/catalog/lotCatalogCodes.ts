// Catalogue codes: numeric codes, their padding and order, and the matching
// of a project lot to its catalogue entry.

const CODE_COLLATOR = new Intl.Collator("fr", { numeric: true, sensitivity: "base" });

/** Value and width of a code made of decimal digits only ("08": 8, 2); null for any other text. */
export function parseNumericCode(text: string | null | undefined): { value: number; width: number } | null {
  const trimmed = (text ?? "").trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  return { value: Number.parseInt(trimmed, 10), width: trimmed.length };
}

/** The value left-padded with "0" to at least `width` characters. */
export function padCode(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

/** Numeric codes first by value, then the others in French order with numbers compared as numbers. */
export function compareCatalogCodes(a: string | null | undefined, b: string | null | undefined): number {
  const na = parseNumericCode(a);
  const nb = parseNumericCode(b);
  if (na && nb) return na.value - nb.value;
  if (na) return -1;
  if (nb) return 1;
  return CODE_COLLATOR.compare(a ?? "", b ?? "");
}

/** The entry with the lot's code and name, else the first with its name, else null. */
export function matchCatalogLot<T extends { code: string; name: string }>(catalogue: readonly T[], number: string | null | undefined, name: string | null | undefined): T | null {
  const code = (number ?? "").trim();
  return catalogue.find((entry) => entry.code === code && entry.name === name) ?? catalogue.find((entry) => entry.name === name) ?? null;
}
