// A seeded account for the backup tests: rows of every kind that names a
// file, the files themselves in the account folder, and the append-only OPR
// rows with their guards in place.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import type { DbAdapter, Row } from "../../../data/db/dbAdapter";
import { withTransaction } from "../../../data/db/transaction";
import type { RepoTestEnv } from "../../../data/testing/repoTestEnv";
import { BACKUP_DELETE_ORDER } from "../backupRestore";

const T = "2025-03-07T09:05:00.000Z";

export async function seedAccount(env: RepoTestEnv): Promise<void> {
  const file = (relativePath: string, content: string) => env.writeAccountFile(relativePath, content);
  const cover = file("covers/chantier.png", "cover-bytes");
  const photo = file("photos/IMG_1.JPG", "photo-bytes");
  const pdf = file("reports/pdf/Compte rendu 1.pdf", "pdf-bytes");
  const docx = file("reports/docx/cr1.docx", "docx-bytes");
  const media = file("opr/media/proof", "media-bytes");
  const version = file("opr/documents/pv.pdf", "version-bytes");
  const logo = file("assets/settings/logo.webp", "logo-bytes");
  await withTransaction(env.db, async (tx) => {
    const insert = (table: string, row: Record<string, unknown>) =>
      tx.runAsync(`INSERT INTO ${table} (${Object.keys(row).join(", ")}) VALUES (${Object.keys(row).map(() => "?").join(", ")})`, Object.values(row));
    const stamps = { created_at: T, updated_at: T };
    await tx.runAsync("DELETE FROM app_settings");
    await insert("app_settings", { id: "s1", mail_subject_template: "Objet", mail_body_template: "Corps", pdf_header_logo_uri: logo, ...stamps });
    await insert("projects", { id: "p1", name: "Chantier École", cover_photo_uri: cover, server_id: "srv-p1", cloud_version: 4, ...stamps });
    await insert("companies", { id: "c1", project_id: "p1", name: "Maçonnerie Dupont", ...stamps });
    await insert("lots", { id: "l1", project_id: "p1", company_id: "c1", number: "08", name: "Traitement des façades", display_order: 8, ...stamps });
    await insert("meetings", { id: "m1", project_id: "p1", number: 1, meeting_date: "2025-03-07", ...stamps });
    await insert("meeting_attendees", { id: "a1", meeting_id: "m1", company_id: "c1", name: "M. Dupont", ...stamps });
    await insert("observation_subcategories", { id: "sc1", project_id: "p1", name: "Façade nord", ...stamps });
    await insert("photos", { id: "ph1", project_id: "p1", local_uri: photo, file_name: "IMG_1.JPG", ...stamps });
    await insert("reports", {
      id: "r1", project_id: "p1", meeting_id: "m1", number: 1, title: "CR 1", local_pdf_uri: pdf, file_name: "Compte rendu 1.pdf",
      local_docx_uri: docx, docx_file_name: "r1-cr1.docx", generated_at: T, ...stamps,
    });
    await insert("opr_sessions", { id: "s1", project_id: "p1", sequence: 1, reference: "OPR-001", ...stamps });
    await insert("opr_observations", { id: "o1", session_id: "s1", sequence: 1, title: "Fissure", nature: "defect", ...stamps });
    await insert("opr_observation_events", { id: "e1", command_id: "cmd1", base_version: 0, observation_id: "o1", event_type: "created", occurred_at: T, ...stamps });
    await insert("opr_media", { id: "md1", session_id: "s1", local_uri: media, file_name: "proof", ...stamps });
    await insert("opr_documents", { id: "d1", session_id: "s1", document_type: "pv_opr", title: "PV", ...stamps });
    await insert("opr_document_versions", { id: "v1", document_id: "d1", version_number: 1, local_uri: version, file_name: "pv.pdf", generated_at: T, ...stamps });
    await insert("opr_deliveries", { id: "dl1", document_version_id: "v1", prepared_at: T, ...stamps });
    await insert("opr_signatures", { id: "sg1", document_version_id: "v1", kind: "drawn", signer_name: "Mme Martin", media_id: "md1", ...stamps });
    await insert("sync_queue", { id: "q1", entity: "projects", entity_id: "p1", operation: "upsert", created_at: T });
    await tx.runAsync("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('last_pull_at', ?), ('device_id', 'dev-1')", [T]);
  });
}

/** Append-only rows added after an export, that a restore must remove. */
export async function addAppendOnlyRows(db: DbAdapter): Promise<void> {
  await withTransaction(db, async (tx) => {
    await tx.runAsync(
      "INSERT INTO opr_observation_events (id, command_id, base_version, observation_id, event_type, occurred_at, created_at, updated_at) VALUES ('e2', 'cmd2', 1, 'o1', 'lifted', ?, ?, ?)",
      [T, T, T],
    );
    await tx.runAsync("INSERT INTO opr_document_versions (id, document_id, version_number, local_uri, file_name, generated_at, created_at, updated_at) VALUES ('v2', 'd1', 2, '', 'pv2.pdf', ?, ?, ?)", [T, T, T]);
    await tx.runAsync("INSERT INTO opr_deliveries (id, document_version_id, prepared_at, created_at, updated_at) VALUES ('dl2', 'v2', ?, ?, ?)", [T, T, T]);
    await tx.runAsync("INSERT INTO opr_signatures (id, document_version_id, kind, signer_name, created_at, updated_at) VALUES ('sg2', 'v2', 'absent', 'X', ?, ?)", [T, T]);
    await tx.runAsync("UPDATE projects SET name = 'Renommé' WHERE id = 'p1'");
  });
}

/** Every row of the restored tables and of the sync bookkeeping, for comparison. */
export async function snapshotRows(db: DbAdapter): Promise<Record<string, Row[]>> {
  const tables = [...BACKUP_DELETE_ORDER, "sync_queue", "sync_state"];
  const rows = await Promise.all(tables.map((table) => db.getAllAsync(`SELECT * FROM ${table} ORDER BY 1`)));
  return Object.fromEntries(tables.map((table, i) => [table, rows[i]]));
}

/** Every file under the account folder (database files aside) with its content. */
export function snapshotFiles(root: string): Record<string, string> {
  const out: Record<string, string> = {};
  const walk = (folder: string) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (!/\.db(-wal|-shm|-journal)?$/.test(name)) out[relative(root, path)] = readFileSync(path, "utf8");
    }
  };
  walk(root);
  return out;
}
