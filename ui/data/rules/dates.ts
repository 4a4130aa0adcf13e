// Stored dates (YYYY-MM-DD) and times (HH:MM) and the forms the user reads,
// on the machine's local calendar.

const STORED_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const STORED_TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;

const pad2 = (n: number) => String(n).padStart(2, "0");

/** DD-MM-YYYY of a stored date; empty text for anything else. */
export function formatDateDmy(value?: string | null): string {
  const match = STORED_DATE.exec((value ?? "").trim());
  return match ? `${match[3]}-${match[2]}-${match[1]}` : "";
}

/** The local calendar day of a date as stored date text. */
export function toIsoDate(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, "0")}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

function localMidnight(year: number, month: number, day: number): Date {
  const date = new Date(year, month - 1, day);
  date.setFullYear(year, month - 1, day);
  return date;
}

/** The local midnight of a stored date (no check that the day exists); the present moment for other text. */
export function parseIsoDate(value: string): Date {
  const match = STORED_DATE.exec(value.trim());
  if (!match) return new Date();
  return localMidnight(Number(match[1]), Number(match[2]), Number(match[3]));
}

/** True when the text is a stored date naming a real calendar day. */
export function isValidIsoDate(value: string): boolean {
  const match = STORED_DATE.exec(value.trim());
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = localMidnight(year, month, day);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
}

/** The stored date `days` local calendar days later (earlier when negative); null for an invalid date. */
export function addDaysToIsoDate(value: string, days: number): string | null {
  if (!isValidIsoDate(value)) return null;
  const date = parseIsoDate(value);
  date.setDate(date.getDate() + days);
  return toIsoDate(date);
}

/** Today's local calendar day as stored date text. */
export function todayIsoDate(): string {
  return toIsoDate(new Date());
}

/** 9h, 14h30, 9h05 for a stored time; empty text for anything else. */
export function formatTimeFr(value?: string | null): string {
  const match = STORED_TIME.exec((value ?? "").trim());
  if (!match) return "";
  const hour = String(Number(match[1]));
  return match[2] === "00" ? `${hour}h` : `${hour}h${match[2]}`;
}

/**
 * "17/12/2026 09:05:03": a moment on the local calendar and clock, as the
 * fr-FR locale writes it. Written by hand: the locale's formatter loads its
 * calendar tables into the page, some 3 MB, and the home page shows this.
 */
export function formatLocalDateTimeFr(date: Date): string {
  const day = `${pad2(date.getDate())}/${pad2(date.getMonth() + 1)}/${date.getFullYear()}`;
  return `${day} ${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

// Made on first use, so that importing this module loads no calendar tables.
let longDate: Intl.DateTimeFormat | null = null;

/** "lundi 01 janvier 2024" for a stored date; `formatDateDmy` of anything else (empty text). */
export function formatDateLongFr(value?: string | null): string {
  const text = (value ?? "").trim();
  if (!STORED_DATE.test(text)) return formatDateDmy(text);
  longDate ??= new Intl.DateTimeFormat("fr-FR", { weekday: "long", day: "2-digit", month: "long", year: "numeric" });
  return longDate.format(parseIsoDate(text));
}
