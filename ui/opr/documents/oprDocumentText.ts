// The value rules shared by the printed and the Word inspection documents:
// dates in the French short form, on the machine's local calendar.

const CALENDAR_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?$/;

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The local instant of an ISO-8601 date-time, or null for any other text. */
function dateTimeOf(text: string): Date | null {
  if (!ISO_DATE_TIME.test(text)) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

const dayMonthYear = (date: Date) => `${pad2(date.getDate())}/${pad2(date.getMonth() + 1)}/${String(date.getFullYear()).padStart(4, "0")}`;

/** "Non renseignée" when absent or empty; DD/MM/YYYY of a calendar date or (local) of a date-time; any other text unchanged. */
export function oprDateText(value: string | null | undefined): string {
  if (value === null || value === undefined || value === "") return "Non renseignée";
  const calendar = CALENDAR_DATE.exec(value);
  if (calendar) return `${calendar[3]}/${calendar[2]}/${calendar[1]}`;
  const date = dateTimeOf(value);
  return date === null ? value : dayMonthYear(date);
}

/** DD/MM/YYYY HH:MM:SS of a date-time in local time (24-hour clock); any other text unchanged. */
export function oprDateTimeText(value: string): string {
  const date = dateTimeOf(value);
  return date === null ? value : `${dayMonthYear(date)} ${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

/** "Réserve levée" for a lifted reservation, else "Reprise refusée / insuffisante". */
export function oprControlDecision(status: string): string {
  return status === "lifted" ? "Réserve levée" : "Reprise refusée / insuffisante";
}
