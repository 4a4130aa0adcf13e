// Ids received from the cloud are outside input: a pulled local id or
// reference later names rows and folders (photos/observations/<id>/...), so
// each one is checked before anything else happens with its record.

import { pulledText } from "./cloudFields";
import type { CloudRecord, SyncEntity } from "./cloudRecords";
import { OPR_REFERENCE_FIELDS } from "./oprCloudRecords";
import { parseCompanyLotId } from "./syncTables";

const SAFE_ID = /^[A-Za-z0-9._-]{1,128}$/;

/** Letters, digits, "-", "_" and "."; 1 to 128 characters; not "." or ".." alone. */
export function isSafeId(text: string): boolean {
  return SAFE_ID.test(text) && text !== "." && text !== "..";
}

/** A company-lot link id: two safe ids joined by one "|". */
export function isSafeCompanyLotId(text: string): boolean {
  const pair = parseCompanyLotId(text);
  return pair !== null && isSafeId(pair.companyId) && isSafeId(pair.lotCatalogId);
}

/** The reference fields of each entity's records (local ids of other rows, and the observation's server id of a photo). */
const REFERENCE_FIELDS: Partial<Record<SyncEntity, readonly string[]>> = {
  company_lot: ["companyLocalId", "lotCatalogLocalId"],
  company: ["projectLocalId"],
  lot: ["projectLocalId", "companyLocalId"],
  meeting: ["projectLocalId"],
  meeting_attendee: ["meetingLocalId", "meeting_local_id"],
  observation: ["projectLocalId", "meetingLocalId", "lotLocalId", "companyLocalId", "carriedFromObservationId", "markedDoneAtMeetingId", "subcategoryLocalId"],
  photo: ["projectLocalId", "meetingLocalId", "observationLocalId", "observationServerId"],
  report: ["projectLocalId", "meetingLocalId"],
  ...OPR_REFERENCE_FIELDS,
};

/**
 * The first field of the record whose id is not safe ("localId" or a
 * reference field), or null when every present one is. Blank and absent
 * values are not checked: the merge rules treat them as missing.
 */
export function unsafePulledIdField(entity: SyncEntity, record: CloudRecord): string | null {
  const check = (field: string, safe: (text: string) => boolean) => {
    const value = record[field];
    if (value === undefined || value === null) return true;
    const text = pulledText(value)?.trim();
    if (text === undefined) return false;
    return text === "" || safe(text);
  };
  const localIdSafe = entity === "company_lot" ? isSafeCompanyLotId : isSafeId;
  for (const field of ["localId", "local_id"]) if (!check(field, localIdSafe)) return field;
  for (const field of REFERENCE_FIELDS[entity] ?? []) if (!check(field, isSafeId)) return field;
  return null;
}
