// Public references of inspection sessions: slug, sequence text, the
// provisional form given at creation and its one-time finalisation.

import type { DbAdapter, Row } from "../../db/dbAdapter";
import { nowIso } from "../../db/ids";

/** Upper-case ASCII letters and digits in groups joined by single hyphens; accents dropped; possibly empty. */
export function referenceSlug(value: string | null | undefined): string {
  return (value ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^A-Za-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .toUpperCase();
}

/** The sequence in decimal, left-padded with zeros to four digits; refuses anything but an integer of 1 or more. */
export function formatOprSequence(sequence: number): string {
  if (!Number.isInteger(sequence) || sequence < 1) throw new Error("La séquence OPR doit être un entier positif.");
  return String(sequence).padStart(4, "0");
}

/** The final reference: the project reference's slug, "-OPR-" and the sequence text ("OPR-…" alone without a slug). */
export function buildOprSessionReference(projectReference: string | null | undefined, sequence: number): string {
  const slug = referenceSlug(projectReference);
  const tail = `OPR-${formatOprSequence(sequence)}`;
  return slug === "" ? tail : `${slug}-${tail}`;
}

/** The final reference followed by "-P" and the first six characters of the project id's slug without hyphens ("LOCAL" when none). */
export function buildProvisionalOprReference(projectReference: string | null | undefined, sequence: number, projectId: string): string {
  const tag = referenceSlug(projectId).replace(/-/g, "").slice(0, 6);
  return `${buildOprSessionReference(projectReference, sequence)}-P${tag === "" ? "LOCAL" : tag}`;
}

/** True when the reference ends with "-P" and one to six letters or digits. */
export function isProvisionalOprReference(reference: string): boolean {
  return /-P[A-Za-z0-9]{1,6}$/.test(reference);
}

/**
 * Makes the reference of the version's session final, on the given handle
 * (the caller's transaction) and without a notice. Yields the session id
 * when the reference changed, null when it was already final. Fails when the
 * session cannot be found, or when its reference is final but differs from
 * what the project's current reference gives.
 */
export async function finalizeOprSessionReference(db: DbAdapter, documentVersionId: string): Promise<string | null> {
  const found = await db.getFirstAsync<Row>(
    `SELECT s.id AS session_id, s.sequence AS sequence, s.reference AS reference, p.reference AS project_reference
       FROM opr_document_versions v
       JOIN opr_documents d ON d.id = v.document_id
       JOIN opr_sessions s ON s.id = d.session_id
       JOIN projects p ON p.id = s.project_id
      WHERE v.id = ?;`,
    [documentVersionId],
  );
  if (!found) throw new Error("La session de la version OPR est introuvable.");
  const current = String(found.reference);
  const final = buildOprSessionReference(found.project_reference as string | null, Number(found.sequence));
  if (current === final) return null;
  if (!isProvisionalOprReference(current)) throw new Error("La référence publique OPR existante est immuable.");
  const sessionId = String(found.session_id);
  await db.runAsync("UPDATE opr_sessions SET reference=?, updated_at=? WHERE id=? AND reference=?;", [final, nowIso(), sessionId, current]);
  return sessionId;
}
