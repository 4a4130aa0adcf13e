// An account folder as earlier work on this computer leaves it, for the media
// library tests: a project with its cover, meeting 1, three photos (two on
// disk, one lost and blocked, one of them held by the cloud), a report in PDF
// and Word, and an OPR photo that the library does not list.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";

/** The folder "accounts/u<id>" that holds the signed-in account's database. */
export function findAccountFolder(root) {
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (!entry.isDirectory()) continue;
      const path = join(folder, entry.name);
      if (/^u\d+$/.test(entry.name) && folder.endsWith("accounts") && readdirSync(path).some((name) => name.endsWith(".db"))) return path;
      const found = walk(path);
      if (found) return found;
    }
    return null;
  };
  const found = walk(root);
  assert.ok(found, "no account folder");
  return found;
}

const PICTURE = "ui/public/favicon.png";

/** Writes the account's files and rows, as earlier work on this computer left them. */
export function seedMediaAccount(folder) {
  const file = (relative, from = PICTURE) => {
    const path = join(folder, relative);
    mkdirSync(dirname(path), { recursive: true });
    if (from) copyFileSync(from, path);
    return path;
  };
  const rows = {
    facade: file("photos/facade.png"),
    roof: file("photos/toiture.png"),
    lost: join(folder, "photos/perdue.png"),
    cover: file("covers/tilleuls.png"),
    pdf: file("reports/cr-1.pdf", "tests/e2e/frame-gallery/index.html"),
    docx: file("reports/cr-1.docx", "tests/e2e/frame-gallery/index.html"),
  };
  file("opr/projects/p1/sessions/s1/photos/opr.png");
  const db = readdirSync(folder).find((name) => name.endsWith(".db"));
  const script = `
import json, sqlite3, sys
paths = json.loads(sys.argv[2])
db = sqlite3.connect(sys.argv[1], timeout=10)
at = "2026-03-03T09:00:00.000Z"
db.execute("INSERT INTO projects (id, name, status, cover_photo_uri, created_at, updated_at) VALUES ('p1', 'Résidence Les Tilleuls', 'active', ?, ?, ?)", (paths["cover"], at, "2026-03-03T08:00:00.000Z"))
db.execute("INSERT INTO meetings (id, project_id, number, title, meeting_date, created_at, updated_at) VALUES ('m1', 'p1', 1, 'Gros œuvre', '2026-03-03', ?, ?)", (at, at))
for id, key, caption, minute in (("ph1", "facade", "Façade nord", "10"), ("ph2", "roof", "Toiture", "11"), ("ph3", "lost", "Photo perdue", "12")):
    db.execute("INSERT INTO photos (id, project_id, meeting_id, local_uri, file_name, caption, created_at, updated_at) VALUES (?, 'p1', 'm1', ?, ?, ?, ?, ?)", (id, paths[key], key + ".png", caption, at, "2026-03-03T09:%s:00.000Z" % minute))
db.execute("INSERT INTO reports (id, project_id, meeting_id, number, title, local_pdf_uri, local_docx_uri, file_name, docx_file_name, generated_at, created_at, updated_at) VALUES ('r1', 'p1', 'm1', 1, 'CR', ?, ?, 'CR-01.pdf', 'CR-01.docx', ?, ?, ?)", (paths["pdf"], paths["docx"], at, at, "2026-03-03T09:05:00.000Z"))
db.execute("INSERT INTO media_sync_state (media_key, kind, local_id, status, updated_at) VALUES ('photo:ph3', 'photo', 'ph3', 'blocked', ?)", (at,))
db.execute("INSERT INTO media_sync_state (media_key, kind, local_id, status, binary_state, remote_revision, updated_at) VALUES ('photo:ph2', 'photo', 'ph2', 'success', 'ready', 1, ?)", (at,))
db.execute("INSERT INTO media_sync_state (media_key, kind, local_id, status, binary_state, updated_at) VALUES ('opr-photo:o1', 'opr-photo', 'o1', 'success', 'ready', ?)", (at,))
db.commit()
`;
  execFileSync("python3", ["-c", script, join(folder, db), JSON.stringify(rows)]);
}
