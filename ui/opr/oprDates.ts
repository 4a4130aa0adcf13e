// Dates of the inspection forms: entered in local time, stored as ISO
// instants in UTC, shown in French.

const pad = (value: number) => String(value).padStart(2, "0");

const DATE_ONLY = /^\d{4}-\d{2}-\d{2}$/;

/** The instant as a "date and time" field shows it (local, to the minute); empty for none or an unreadable value. */
export function localDateTimeInput(iso: string | null | undefined): string {
  const date = new Date(iso ?? "");
  if (!iso || Number.isNaN(date.getTime())) return "";
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** The local date and time of a field as an ISO instant in UTC; null when empty or unreadable. */
export function isoFromLocalDateTime(value: string): string | null {
  if (value.trim() === "") return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

/** The calendar date of a due date: a date-only value unchanged, an instant as its local date. */
export function dueDateInput(dueAt: string | null | undefined): string {
  if (!dueAt) return "";
  if (DATE_ONLY.test(dueAt)) return dueAt;
  return localDateTimeInput(dueAt).slice(0, 10);
}

/** The chosen day at 23:59:59 local time as an ISO instant in UTC; null when empty. */
export function dueAtFromDateInput(value: string): string | null {
  if (!DATE_ONLY.test(value)) return null;
  const [year, month, day] = value.split("-").map(Number);
  return new Date(year, month - 1, day, 23, 59, 59).toISOString();
}

/** day/month/year hours:minutes:seconds in local time. */
export function frenchDateTime(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString("fr-FR");
}

/** day/month/year in local time. */
export function frenchDate(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleDateString("fr-FR");
}
