// Seeds an account of the shape a site manager reaches after a few years:
// at scale 1, 300 projects of 10 meetings each (3,000), 60,000 observations
// (each meeting continues five points of the one before), 21,000 photos with
// their files, a PDF report per meeting, 400 directory companies on 3,000
// lots, 15,000 attendance lines and 50 OPR sessions holding 2,000
// reservations. A scale of 1/15 gives the small account of the same shape.
// Rows go in by SQL in batches (given to `exec`, so that a test's database
// handle and the sqlite3 program can both run them); files are tiny PNG
// pictures. Used by largeAccount.bench.test.ts and media-library.mjs.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";

/** A 1 x 1 PNG picture. */
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

const MEETINGS_PER_PROJECT = 10;
const OBSERVATIONS_PER_MEETING = 20;
const CARRIED_PER_MEETING = 5;
const PHOTOS_PER_PROJECT = 70;
const LOTS_PER_PROJECT = 10;
const ATTENDEES_PER_MEETING = 5;
const RESERVATIONS_PER_SESSION = 40;

const quote = (value) => (value === null ? "NULL" : typeof value === "number" ? String(value) : `'${value.replace(/'/g, "''")}'`);

/** Inserts the rows (lists of text, number or null) into the table, 400 a statement. */
async function insert(exec, table, columns, rows) {
  for (let at = 0; at < rows.length; at += 400) {
    const values = rows.slice(at, at + 400).map((row) => `(${row.map(quote).join(", ")})`);
    await exec(`INSERT INTO ${table} (${columns.join(", ")}) VALUES ${values.join(", ")};`);
  }
}

const stamp = (day, second = 0) => new Date(Date.UTC(2023, 0, 1) + day * 86_400_000 + second * 1000).toISOString();
const date = (day) => stamp(day).slice(0, 10);

/**
 * Seeds the account at `scale` (1: the large account): its rows through
 * `exec` (an async function running one SQL text), its files under `root`
 * (the account folder). Gives the counts and the ids the pages are opened
 * on: the first project (10 meetings), its meeting 10, the company of every
 * project's first lot (the busiest) and the first OPR session.
 */
export async function seedAccount(exec, root, scale) {
  const projectCount = Math.round(300 * scale);
  const companyCount = Math.max(LOTS_PER_PROJECT, Math.round(400 * scale));
  const sessionCount = Math.max(1, Math.round(50 * scale));
  const companies = Array.from({ length: companyCount }, (_, c) => [`c${c}`, null, `Entreprise ${String(c).padStart(3, "0")}`, 1, stamp(0), stamp(0)]);
  await insert(exec, "companies", ["id", "project_id", "name", "is_active", "created_at", "updated_at"], companies);

  const projects = [];
  const lots = [];
  const meetings = [];
  const attendees = [];
  const observations = [];
  const photos = [];
  const reports = [];
  for (let p = 0; p < projectCount; p++) {
    const project = `p${p}`;
    projects.push([project, `Chantier ${String(p).padStart(3, "0")}`, `Rue ${p}`, "active", stamp(p % 200), stamp(p % 200 + 300)]);
    const lotCompany = (j) => (j === 0 ? "c0" : `c${(p * LOTS_PER_PROJECT + j) % companyCount}`);
    for (let j = 0; j < LOTS_PER_PROJECT; j++) lots.push([`${project}-l${j}`, project, lotCompany(j), String(j + 1).padStart(2, "0"), `Lot ${j + 1}`, j, stamp(0), stamp(0)]);
    for (let m = 1; m <= MEETINGS_PER_PROJECT; m++) {
      const meeting = `${project}-m${m}`;
      const day = (p % 200) + m * 7;
      meetings.push([meeting, project, m, `Réunion ${m}`, date(day), m < MEETINGS_PER_PROJECT ? "sent" : "draft", stamp(day), stamp(day)]);
      for (let a = 0; a < ATTENDEES_PER_MEETING; a++) attendees.push([`${meeting}-a${a}`, meeting, lotCompany(a), `Personne ${a}`, "present", stamp(day), stamp(day)]);
      for (let i = 0; i < OBSERVATIONS_PER_MEETING; i++) {
        const carried = m > 1 && i < CARRIED_PER_MEETING ? `${project}-m${m - 1}-o${i}` : null;
        observations.push([
          `${meeting}-o${i}`, project, meeting, `${project}-l${i % LOTS_PER_PROJECT}`, lotCompany(i % LOTS_PER_PROJECT),
          `Point ${m}.${i} à reprendre sur le lot ${(i % LOTS_PER_PROJECT) + 1}`, i % 10 === 9 ? "done" : "todo", i % 7 === 0 ? "urgent" : "normal",
          carried, i, stamp(day, i), stamp(day, i),
        ]);
      }
      if (m < MEETINGS_PER_PROJECT) {
        const pdf = `${root}/reports/projects/${project}/meetings/${meeting}/CR-${m}.pdf`;
        reports.push([`${meeting}-r`, project, meeting, m, `CR n°${m}`, pdf, `CR-${m}.pdf`, stamp(day), stamp(day), stamp(day)]);
        mkdirSync(dirname(pdf), { recursive: true });
        writeFileSync(pdf, "%PDF-1.4\n");
      }
    }
    for (let k = 0; k < PHOTOS_PER_PROJECT; k++) {
      const observation = `${project}-m${(k % MEETINGS_PER_PROJECT) + 1}-o${k % OBSERVATIONS_PER_MEETING}`;
      const photo = `${project}-ph${k}`;
      const path = `${root}/photos/observations/${observation}/${photo}.png`;
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, PNG);
      const day = (p % 200) + ((k % MEETINGS_PER_PROJECT) + 1) * 7;
      photos.push([photo, project, `${project}-m${(k % MEETINGS_PER_PROJECT) + 1}`, observation, path, `${photo}.png`, 1, stamp(day, k), stamp(day, k)]);
    }
  }
  await insert(exec, "projects", ["id", "name", "address", "status", "created_at", "updated_at"], projects);
  await insert(exec, "lots", ["id", "project_id", "company_id", "number", "name", "display_order", "created_at", "updated_at"], lots);
  await insert(exec, "meetings", ["id", "project_id", "number", "title", "meeting_date", "status", "created_at", "updated_at"], meetings);
  await insert(exec, "meeting_attendees", ["id", "meeting_id", "company_id", "name", "attendance_status", "created_at", "updated_at"], attendees);
  await insert(
    exec,
    "observations",
    ["id", "project_id", "meeting_id", "lot_id", "company_id", "raw_text", "status", "priority", "carried_from_observation_id", "display_order", "created_at", "updated_at"],
    observations,
  );
  await insert(exec, "photos", ["id", "project_id", "meeting_id", "observation_id", "local_uri", "file_name", "is_included_in_report", "created_at", "updated_at"], photos);
  await insert(exec, "reports", ["id", "project_id", "meeting_id", "number", "title", "local_pdf_uri", "file_name", "generated_at", "created_at", "updated_at"], reports);

  const sessions = [];
  const reservations = [];
  for (let s = 0; s < sessionCount; s++) {
    const project = `p${s % projectCount}`;
    sessions.push([`s${s}`, project, Math.floor(s / projectCount) + 1, `OPR-${s}`, `Réception ${s}`, "in_progress", stamp(400), stamp(400)]);
    for (let r = 0; r < RESERVATIONS_PER_SESSION; r++) {
      reservations.push([`s${s}-r${r}`, `s${s}`, `${project}-l${r % LOTS_PER_PROJECT}`, r + 1, `Réserve ${r + 1}`, "defect", r % 4 === 0 ? "lifted" : "open", r, stamp(400, r), stamp(400, r)]);
    }
  }
  await insert(exec, "opr_sessions", ["id", "project_id", "sequence", "reference", "title", "status", "created_at", "updated_at"], sessions);
  await insert(exec, "opr_observations", ["id", "session_id", "lot_id", "sequence", "title", "nature", "status", "display_order", "created_at", "updated_at"], reservations);
  return {
    projects: projectCount,
    meetings: meetings.length,
    observations: observations.length,
    photos: photos.length,
    projectId: "p0",
    meetingId: `p0-m${MEETINGS_PER_PROJECT}`,
    companyId: "c0",
    sessionId: "s0",
  };
}
