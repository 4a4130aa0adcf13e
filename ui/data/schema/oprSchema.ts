// The inspection (OPR) tables, their indexes, their later columns and the
// triggers that keep four of them append-only.

const SYNC_AND_TIMES = `server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL`;

const RESERVATION_STATUSES = "'open', 'correction_declared', 'to_check', 'insufficient_rework', 'disputed', 'lifted', 'cancelled'";

export const OPR_SCHEMA_SQL = `CREATE TABLE IF NOT EXISTS opr_sessions (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  sequence INTEGER NOT NULL CHECK (sequence > 0),
  reference TEXT NOT NULL,
  title TEXT,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'prepared', 'in_progress', 'closed', 'archived')),
  scheduled_at TEXT,
  started_at TEXT,
  closed_at TEXT,
  notes TEXT,
  inspection_scope TEXT,
  work_state TEXT,
  tests_state TEXT,
  doe_state TEXT,
  cleaning_state TEXT,
  site_clearance_state TEXT,
  reception_proposal TEXT CHECK (reception_proposal IS NULL OR reception_proposal IN ('without_reservations', 'with_reservations', 'not_recommended')),
  proposed_completion_at TEXT,
  ${SYNC_AND_TIMES},
  deleted_at TEXT,
  UNIQUE (project_id, sequence),
  UNIQUE (reference)
);
CREATE TABLE IF NOT EXISTS opr_locations (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES opr_sessions(id),
  parent_id TEXT REFERENCES opr_locations(id),
  code TEXT,
  name TEXT NOT NULL,
  path TEXT,
  display_order INTEGER NOT NULL DEFAULT 0,
  ${SYNC_AND_TIMES},
  deleted_at TEXT,
  UNIQUE (session_id, parent_id, name)
);
CREATE TABLE IF NOT EXISTS opr_participants (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES opr_sessions(id),
  company_id TEXT REFERENCES companies(id),
  category TEXT NOT NULL CHECK (category IN ('moa', 'moe', 'enterprise')),
  name TEXT NOT NULL,
  role TEXT,
  email TEXT,
  attendance_status TEXT NOT NULL DEFAULT 'unspecified' CHECK (attendance_status IN ('unspecified', 'present', 'absent', 'represented')),
  represented_by TEXT,
  company_name_snapshot TEXT,
  role_snapshot TEXT,
  email_snapshot TEXT,
  convoked_at TEXT,
  convocation_reference TEXT,
  convocation_proof_note TEXT,
  remarks TEXT,
  ${SYNC_AND_TIMES},
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS opr_observations (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES opr_sessions(id),
  location_id TEXT REFERENCES opr_locations(id),
  lot_id TEXT REFERENCES lots(id),
  company_id TEXT REFERENCES companies(id),
  sequence INTEGER NOT NULL CHECK (sequence > 0),
  title TEXT NOT NULL,
  description TEXT,
  source_observation_id TEXT,
  public_reference TEXT,
  finding_text TEXT,
  required_correction_text TEXT,
  enterprise_response TEXT,
  contractual_reference TEXT,
  lot_label_snapshot TEXT,
  company_name_snapshot TEXT,
  location_label_snapshot TEXT,
  location_free_text TEXT,
  observed_at TEXT,
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN (${RESERVATION_STATUSES})),
  nature TEXT NOT NULL CHECK (nature IN ('unfinished', 'imperfection', 'defect', 'non_compliance', 'missing_test', 'missing_document', 'cleaning', 'site_clearance')),
  severity TEXT NOT NULL DEFAULT 'minor' CHECK (severity IN ('blocking', 'proposed_reservation', 'minor')),
  accountability TEXT NOT NULL DEFAULT 'to_confirm' CHECK (accountability IN ('confirmed', 'to_confirm', 'shared', 'disputed')),
  due_at TEXT,
  correction_declared_at TEXT,
  lifted_at TEXT,
  display_order INTEGER NOT NULL DEFAULT 0,
  ${SYNC_AND_TIMES},
  deleted_at TEXT,
  UNIQUE (session_id, sequence)
);
CREATE TABLE IF NOT EXISTS opr_observation_events (
  id TEXT PRIMARY KEY,
  command_id TEXT NOT NULL UNIQUE,
  base_version INTEGER NOT NULL CHECK (base_version >= 0),
  observation_id TEXT NOT NULL REFERENCES opr_observations(id),
  participant_id TEXT REFERENCES opr_participants(id),
  event_type TEXT NOT NULL CHECK (event_type IN ('created', 'updated', 'correction_declared', 'control_requested', 'control_rejected', 'disputed', 'lifted', 'cancelled')),
  from_status TEXT CHECK (from_status IS NULL OR from_status IN (${RESERVATION_STATUSES})),
  to_status TEXT CHECK (to_status IS NULL OR to_status IN (${RESERVATION_STATUSES})),
  comment TEXT,
  controller_name TEXT,
  occurred_at TEXT NOT NULL,
  ${SYNC_AND_TIMES}
);
CREATE TABLE IF NOT EXISTS opr_media (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES opr_sessions(id),
  observation_id TEXT REFERENCES opr_observations(id),
  document_version_id TEXT REFERENCES opr_document_versions(id),
  usage TEXT NOT NULL DEFAULT 'other' CHECK (usage IN ('before', 'after', 'convocation_proof', 'signature', 'other')),
  local_uri TEXT NOT NULL,
  file_name TEXT NOT NULL,
  mime_type TEXT,
  size_bytes INTEGER CHECK (size_bytes IS NULL OR size_bytes >= 0),
  caption TEXT,
  ${SYNC_AND_TIMES},
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS opr_documents (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES opr_sessions(id),
  company_id TEXT REFERENCES companies(id),
  document_type TEXT NOT NULL CHECK (document_type IN ('pv_opr', 'reception_proposal', 'pv_reserve_lifting')),
  scope TEXT NOT NULL DEFAULT 'global' CHECK (scope IN ('global', 'company')),
  title TEXT NOT NULL,
  ${SYNC_AND_TIMES},
  deleted_at TEXT,
  CHECK (scope = 'global' OR company_id IS NOT NULL)
);
CREATE TABLE IF NOT EXISTS opr_document_versions (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES opr_documents(id),
  version_number INTEGER NOT NULL CHECK (version_number > 0),
  local_uri TEXT NOT NULL,
  file_name TEXT NOT NULL,
  content_hash TEXT,
  generated_at TEXT NOT NULL,
  delivery_confirmed_at TEXT,
  signed_at TEXT,
  ${SYNC_AND_TIMES},
  UNIQUE (document_id, version_number)
);
CREATE TABLE IF NOT EXISTS opr_deliveries (
  id TEXT PRIMARY KEY,
  document_version_id TEXT NOT NULL REFERENCES opr_document_versions(id),
  participant_id TEXT REFERENCES opr_participants(id),
  company_id TEXT REFERENCES companies(id),
  recipient_email TEXT,
  status TEXT NOT NULL DEFAULT 'prepared' CHECK (status IN ('prepared', 'sent_confirmed', 'failed')),
  prepared_at TEXT NOT NULL,
  sent_at TEXT,
  failure_reason TEXT,
  ${SYNC_AND_TIMES}
);
CREATE TABLE IF NOT EXISTS opr_signatures (
  id TEXT PRIMARY KEY,
  document_version_id TEXT NOT NULL REFERENCES opr_document_versions(id),
  participant_id TEXT REFERENCES opr_participants(id),
  company_id TEXT REFERENCES companies(id),
  kind TEXT NOT NULL CHECK (kind IN ('drawn', 'imported', 'refused', 'absent')),
  signer_name TEXT NOT NULL,
  actor_role TEXT,
  actor_name TEXT,
  actor_company TEXT,
  media_id TEXT REFERENCES opr_media(id),
  local_uri TEXT,
  signed_at TEXT,
  refusal_reason TEXT,
  ${SYNC_AND_TIMES}
);
CREATE INDEX IF NOT EXISTS idx_opr_sessions_project ON opr_sessions(project_id, deleted_at);
CREATE INDEX IF NOT EXISTS idx_opr_locations_session ON opr_locations(session_id, parent_id, display_order);
CREATE UNIQUE INDEX IF NOT EXISTS idx_opr_locations_unique_name ON opr_locations(session_id, COALESCE(parent_id, ''), name);
CREATE INDEX IF NOT EXISTS idx_opr_participants_session ON opr_participants(session_id, company_id);
CREATE INDEX IF NOT EXISTS idx_opr_observations_session ON opr_observations(session_id, status, display_order);
CREATE INDEX IF NOT EXISTS idx_opr_observations_location ON opr_observations(location_id);
CREATE INDEX IF NOT EXISTS idx_opr_observations_lot_company ON opr_observations(lot_id, company_id);
CREATE INDEX IF NOT EXISTS idx_opr_events_observation ON opr_observation_events(observation_id, occurred_at);
CREATE INDEX IF NOT EXISTS idx_opr_media_observation ON opr_media(observation_id, usage);
CREATE INDEX IF NOT EXISTS idx_opr_documents_session ON opr_documents(session_id, document_type, scope);
CREATE INDEX IF NOT EXISTS idx_opr_versions_document ON opr_document_versions(document_id, version_number);
CREATE INDEX IF NOT EXISTS idx_opr_deliveries_version ON opr_deliveries(document_version_id, status);
CREATE INDEX IF NOT EXISTS idx_opr_signatures_version ON opr_signatures(document_version_id);`;

/** Columns added to OPR tables created before them: table, then (column, definition) in order. */
export const OPR_ADDED_COLUMNS: ReadonlyArray<[string, ReadonlyArray<[string, string]>]> = [
  [
    "opr_sessions",
    [
      ["inspection_scope", "TEXT"],
      ["work_state", "TEXT"],
      ["tests_state", "TEXT"],
      ["doe_state", "TEXT"],
      ["cleaning_state", "TEXT"],
      ["site_clearance_state", "TEXT"],
      ["reception_proposal", "TEXT CHECK (reception_proposal IS NULL OR reception_proposal IN ('without_reservations', 'with_reservations', 'not_recommended'))"],
      ["proposed_completion_at", "TEXT"],
    ],
  ],
  [
    "opr_participants",
    ["company_name_snapshot", "role_snapshot", "email_snapshot", "convoked_at", "convocation_reference", "convocation_proof_note", "remarks"].map((c) => [c, "TEXT"] as [string, string]),
  ],
  [
    "opr_observations",
    [
      "source_observation_id",
      "public_reference",
      "finding_text",
      "required_correction_text",
      "enterprise_response",
      "contractual_reference",
      "lot_label_snapshot",
      "company_name_snapshot",
      "location_label_snapshot",
      "location_free_text",
      "observed_at",
    ].map((c) => [c, "TEXT"] as [string, string]),
  ],
  ["opr_media", [["document_version_id", "TEXT"]]],
  ["opr_signatures", ["actor_role", "actor_name", "actor_company", "media_id"].map((c) => [c, "TEXT"] as [string, string])],
];

function noUpdate(trigger: string, table: string, columns: string[]): string {
  return `CREATE TRIGGER IF NOT EXISTS ${trigger} BEFORE UPDATE OF ${columns.join(", ")} ON ${table} BEGIN SELECT RAISE(ABORT, '${table} est append-only'); END;`;
}

function noDelete(trigger: string, table: string): string {
  return `CREATE TRIGGER IF NOT EXISTS ${trigger} BEFORE DELETE ON ${table} BEGIN SELECT RAISE(ABORT, '${table} est append-only'); END;`;
}

export const OPR_APPEND_ONLY_TRIGGERS_SQL = [
  noUpdate("trg_opr_events_no_update", "opr_observation_events", [
    "id", "command_id", "base_version", "observation_id", "participant_id", "event_type", "from_status", "to_status", "comment", "controller_name", "occurred_at", "created_at",
  ]),
  noDelete("trg_opr_events_no_delete", "opr_observation_events"),
  noUpdate("trg_opr_versions_no_update", "opr_document_versions", [
    "id", "document_id", "version_number", "file_name", "content_hash", "generated_at", "delivery_confirmed_at", "signed_at", "created_at",
  ]),
  `CREATE TRIGGER IF NOT EXISTS trg_opr_versions_local_uri_once BEFORE UPDATE OF local_uri ON opr_document_versions WHEN OLD.local_uri != '' AND NEW.local_uri IS NOT OLD.local_uri BEGIN SELECT RAISE(ABORT, 'opr_document_versions est append-only'); END;`,
  noDelete("trg_opr_versions_no_delete", "opr_document_versions"),
  noUpdate("trg_opr_deliveries_no_update", "opr_deliveries", [
    "id", "document_version_id", "participant_id", "company_id", "recipient_email", "status", "prepared_at", "sent_at", "failure_reason", "created_at",
  ]),
  noDelete("trg_opr_deliveries_no_delete", "opr_deliveries"),
  noUpdate("trg_opr_signatures_no_update", "opr_signatures", [
    "id", "document_version_id", "participant_id", "company_id", "kind", "signer_name", "actor_role", "actor_name", "actor_company", "media_id", "signed_at", "refusal_reason", "created_at",
  ]),
  `CREATE TRIGGER IF NOT EXISTS trg_opr_signatures_local_uri_once BEFORE UPDATE OF local_uri ON opr_signatures WHEN OLD.local_uri IS NOT NULL AND OLD.local_uri != '' AND NEW.local_uri IS NOT OLD.local_uri BEGIN SELECT RAISE(ABORT, 'opr_signatures est append-only'); END;`,
  noDelete("trg_opr_signatures_no_delete", "opr_signatures"),
].join("\n");
