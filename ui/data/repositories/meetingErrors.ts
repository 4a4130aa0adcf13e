// Error texts of the meeting flows.

import { errorText } from "../db/errors";

/** True when the error says that the database is locked or busy. */
export function isDatabaseBusyError(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return text.includes("database is locked") || text.includes("sqlite_busy");
}
