// The order of the companies in the attendance section, and the attendance
// row of each company. Pure functions.

import type { MeetingAttendee } from "../../data/repositories/meetingRecords";
import { sortCompaniesByGroup, type GroupedLot } from "../../data/rules/companyOrdering";

/** Company id -> its attendance row; of two rows of one company, the later in the list wins. */
export function attendeesByCompanyId<T extends Pick<MeetingAttendee, "companyId">>(rows: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const row of rows) if (row.companyId) map.set(row.companyId, row);
  return map;
}

/**
 * The participants by group (owner, project management, enterprises), then
 * those summoned to this meeting ahead of the others, each part keeping the
 * group order.
 */
export function orderAttendanceCompanies<C extends { id: string; name: string; trade?: string | null }>(
  participants: readonly C[],
  lots: readonly GroupedLot[],
  byCompanyId: ReadonlyMap<string, Pick<MeetingAttendee, "currentMeetingConvocation">>,
): C[] {
  const grouped = sortCompaniesByGroup(participants, lots);
  const summoned = (company: C) => byCompanyId.get(company.id)?.currentMeetingConvocation === "summoned";
  return [...grouped.filter(summoned), ...grouped.filter((company) => !summoned(company))];
}
