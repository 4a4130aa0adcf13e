// The synchronised entities, their dependency order and the local id of a
// company-lot link.

/** The 21 synchronised entities, parents before children. */
export const SYNC_ENTITY_ORDER = [
  "app_setting",
  "project",
  "lot_catalog",
  "company",
  "company_lot",
  "lot",
  "meeting",
  "meeting_attendee",
  "observation",
  "photo",
  "report",
  "opr_session",
  "opr_location",
  "opr_participant",
  "opr_observation",
  "opr_observation_event",
  "opr_document",
  "opr_document_version",
  "opr_media",
  "opr_delivery",
  "opr_signature",
] as const;

export type KnownSyncEntity = (typeof SYNC_ENTITY_ORDER)[number];

const ENTITY_SET: ReadonlySet<string> = new Set(SYNC_ENTITY_ORDER);

/** The text when it is exactly one of the 21 entity names, else null. */
export function asSyncEntity(text: unknown): KnownSyncEntity | null {
  return typeof text === "string" && ENTITY_SET.has(text) ? (text as KnownSyncEntity) : null;
}

/** The local id of a company-lot link: company id, "|", catalogue lot id. */
export function companyLotId(companyId: string, lotCatalogId: string): string {
  return `${companyId}|${lotCatalogId}`;
}

/**
 * Splits a link id at its first "|"; null when there is none, or when it is
 * the first or the last character (the catalogue part may hold more "|").
 */
export function parseCompanyLotId(text: string): { companyId: string; lotCatalogId: string } | null {
  const at = text.indexOf("|");
  if (at <= 0 || at === text.length - 1) return null;
  return { companyId: text.slice(0, at), lotCatalogId: text.slice(at + 1) };
}

/** A new list sorted by entity order (unknown entities at 99); stable within one entity. */
export function sortMutationsByEntityOrder<T extends { entity: string }>(mutations: readonly T[]): T[] {
  const rank = (entity: string) => {
    const at = (SYNC_ENTITY_ORDER as readonly string[]).indexOf(entity);
    return at < 0 ? 99 : at;
  };
  return mutations
    .map((mutation, index) => ({ mutation, index }))
    .sort((a, b) => rank(a.mutation.entity) - rank(b.mutation.entity) || a.index - b.index)
    .map((entry) => entry.mutation);
}
