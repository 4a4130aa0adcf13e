// The last version's schema and built-in rows, as migrating an empty database
// version by version leaves them (objects in their order, rows as created).
// Written by lastVersionSchema.test.ts with WRITE_LAST_VERSION_SCHEMA=1; do not edit.

export const LAST_VERSION_SCHEMA_SQL = `CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at TEXT NOT NULL);
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  reference TEXT,
  address TEXT,
  postal_code TEXT,
  city TEXT,
  client_name TEXT,
  client_email TEXT,
  client_phone TEXT,
  project_owner TEXT,
  project_manager TEXT,
  description TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
, cover_photo_uri TEXT, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE lots (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  company_id TEXT REFERENCES companies(id),
  number TEXT,
  name TEXT NOT NULL,
  display_order INTEGER NOT NULL DEFAULT 0,
  color TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE meetings (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  number INTEGER NOT NULL,
  title TEXT,
  meeting_date TEXT NOT NULL,
  next_meeting_date TEXT,
  next_meeting_time TEXT,
  status TEXT NOT NULL DEFAULT 'draft',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
, "attendance_reviewed_at" TEXT, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE meeting_attendees (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  company_id TEXT REFERENCES companies(id),
  name TEXT NOT NULL,
  role TEXT,
  email TEXT,
  phone TEXT,
  attendance_status TEXT NOT NULL DEFAULT 'present',
  current_meeting_convocation TEXT NOT NULL DEFAULT 'summoned',
  next_meeting_convocation TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE photos (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  meeting_id TEXT REFERENCES meetings(id),
  observation_id TEXT REFERENCES observations(id),
  local_uri TEXT NOT NULL,
  file_name TEXT NOT NULL,
  caption TEXT,
  is_included_in_report INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
, "annotations_json" TEXT, "annotated_local_uri" TEXT, "report_display_size" TEXT, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE reports (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  meeting_id TEXT NOT NULL REFERENCES meetings(id),
  number INTEGER NOT NULL,
  title TEXT NOT NULL,
  local_pdf_uri TEXT NOT NULL,
  local_docx_uri TEXT,
  file_name TEXT NOT NULL,
  docx_file_name TEXT,
  generated_at TEXT NOT NULL,
  sent_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE app_settings (
  id TEXT PRIMARY KEY,
  ai_provider TEXT NOT NULL DEFAULT 'openai',
  ai_base_url TEXT,
  ai_model TEXT NOT NULL DEFAULT 'gpt-4o-mini',
  ai_default_tone TEXT NOT NULL DEFAULT 'professionnel',
  enable_ai_rewrite INTEGER NOT NULL DEFAULT 1,
  enable_ai_classification INTEGER NOT NULL DEFAULT 1,
  enable_ai_summary INTEGER NOT NULL DEFAULT 1,
  mail_sender_display_name TEXT,
  mail_default_to_json TEXT NOT NULL DEFAULT '[]',
  mail_default_cc_json TEXT NOT NULL DEFAULT '[]',
  mail_default_bcc_json TEXT NOT NULL DEFAULT '[]',
  mail_subject_template TEXT NOT NULL,
  mail_body_template TEXT NOT NULL,
  mail_signature TEXT NOT NULL DEFAULT '',
  mail_attach_pdf_by_default INTEGER NOT NULL DEFAULT 1,
  mail_ask_before_sending INTEGER NOT NULL DEFAULT 1,
  pdf_show_photos INTEGER NOT NULL DEFAULT 1,
  pdf_photos_per_page INTEGER NOT NULL DEFAULT 4,
  pdf_show_done_observations INTEGER NOT NULL DEFAULT 0,
  pdf_show_reported_observations INTEGER NOT NULL DEFAULT 1,
  ui_readability_mode INTEGER NOT NULL DEFAULT 0,
  pdf_footer_text TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
, mail_body_is_html INTEGER NOT NULL DEFAULT 0, pdf_header_logo_uri TEXT, pdf_footer_extra_text TEXT, "pdf_photo_display_size" TEXT NOT NULL DEFAULT 'medium', "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0, save_camera_photos_to_gallery INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_lots_project_id ON lots(project_id);
CREATE INDEX idx_meetings_project_id ON meetings(project_id);
CREATE INDEX idx_photos_project_id ON photos(project_id);
CREATE INDEX idx_reports_project_id ON reports(project_id);
CREATE INDEX idx_reports_meeting_id ON reports(meeting_id);
CREATE TABLE "companies" (
  id TEXT PRIMARY KEY,
  project_id TEXT REFERENCES projects(id),
  name TEXT NOT NULL,
  trade TEXT,
  contact_name TEXT,
  email TEXT,
  phone TEXT,
  address TEXT,
  notes TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
, postal_code TEXT, city TEXT, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE lot_catalog (
  id TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT 'chantier',
  display_order INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE company_lots (
  company_id TEXT NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  lot_catalog_id TEXT NOT NULL REFERENCES lot_catalog(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, lot_catalog_id)
);
CREATE INDEX idx_companies_project_id ON companies(project_id);
CREATE INDEX idx_company_lots_company_id ON company_lots(company_id);
CREATE INDEX idx_company_lots_lot_catalog_id ON company_lots(lot_catalog_id);
CREATE INDEX idx_lot_catalog_category ON lot_catalog(category);
CREATE INDEX idx_meeting_attendees_meeting_id ON meeting_attendees(meeting_id);
CREATE TABLE "observations" (
          id TEXT PRIMARY KEY,
          project_id TEXT NOT NULL,
          meeting_id TEXT,
          lot_id TEXT,
          company_id TEXT,
          raw_text TEXT NOT NULL,
          formatted_text TEXT,
          status TEXT NOT NULL DEFAULT 'todo',
          priority TEXT NOT NULL DEFAULT 'normal',
          due_date TEXT,
          carried_from_observation_id TEXT,
          marked_done_at_meeting_id TEXT,
          pdf_strikethrough INTEGER NOT NULL DEFAULT 0,
          is_included_in_report INTEGER NOT NULL DEFAULT 1,
          created_at TEXT NOT NULL,
          updated_at TEXT NOT NULL,
          deleted_at TEXT, "display_order" INTEGER NOT NULL DEFAULT 0, "subcategory_id" TEXT, "server_id" TEXT, "cloud_version" INTEGER NOT NULL DEFAULT 0,
          FOREIGN KEY (project_id) REFERENCES projects(id),
          FOREIGN KEY (meeting_id) REFERENCES meetings(id));
CREATE INDEX idx_observations_project_id ON observations(project_id);
CREATE INDEX idx_observations_meeting_id ON observations(meeting_id);
CREATE TABLE observation_subcategories (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, lot_id TEXT, name TEXT NOT NULL, display_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT, FOREIGN KEY (project_id) REFERENCES projects(id));
CREATE INDEX idx_observation_subcategories_project_lot ON observation_subcategories(project_id, lot_id);
CREATE TABLE sync_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE sync_queue (id TEXT PRIMARY KEY NOT NULL, entity TEXT NOT NULL, entity_id TEXT NOT NULL, operation TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE UNIQUE INDEX idx_sync_queue_entity ON sync_queue(entity, entity_id);
CREATE TABLE sync_tombstones (entity TEXT NOT NULL, local_id TEXT NOT NULL, server_id TEXT, created_at TEXT NOT NULL, PRIMARY KEY (entity, local_id));
CREATE TABLE media_sync_state (
  media_key TEXT PRIMARY KEY NOT NULL,
  kind TEXT NOT NULL,
  local_id TEXT NOT NULL,
  project_local_id TEXT,
  local_generation INTEGER NOT NULL DEFAULT 0,
  base_revision INTEGER NOT NULL DEFAULT 0,
  remote_revision INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  retry_count INTEGER NOT NULL DEFAULT 0,
  next_retry_at TEXT,
  last_error_code TEXT,
  expected_size INTEGER,
  binary_state TEXT,
  download_path TEXT,
  manifest_source TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_media_sync_state_status_retry ON media_sync_state(status, next_retry_at);
CREATE TABLE opr_sessions (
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
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  UNIQUE (project_id, sequence),
  UNIQUE (reference)
);
CREATE TABLE opr_locations (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES opr_sessions(id),
  parent_id TEXT REFERENCES opr_locations(id),
  code TEXT,
  name TEXT NOT NULL,
  path TEXT,
  display_order INTEGER NOT NULL DEFAULT 0,
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  UNIQUE (session_id, parent_id, name)
);
CREATE TABLE opr_participants (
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
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE opr_observations (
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
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'correction_declared', 'to_check', 'insufficient_rework', 'disputed', 'lifted', 'cancelled')),
  nature TEXT NOT NULL CHECK (nature IN ('unfinished', 'imperfection', 'defect', 'non_compliance', 'missing_test', 'missing_document', 'cleaning', 'site_clearance')),
  severity TEXT NOT NULL DEFAULT 'minor' CHECK (severity IN ('blocking', 'proposed_reservation', 'minor')),
  accountability TEXT NOT NULL DEFAULT 'to_confirm' CHECK (accountability IN ('confirmed', 'to_confirm', 'shared', 'disputed')),
  due_at TEXT,
  correction_declared_at TEXT,
  lifted_at TEXT,
  display_order INTEGER NOT NULL DEFAULT 0,
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  UNIQUE (session_id, sequence)
);
CREATE TABLE opr_observation_events (
  id TEXT PRIMARY KEY,
  command_id TEXT NOT NULL UNIQUE,
  base_version INTEGER NOT NULL CHECK (base_version >= 0),
  observation_id TEXT NOT NULL REFERENCES opr_observations(id),
  participant_id TEXT REFERENCES opr_participants(id),
  event_type TEXT NOT NULL CHECK (event_type IN ('created', 'updated', 'correction_declared', 'control_requested', 'control_rejected', 'disputed', 'lifted', 'cancelled')),
  from_status TEXT CHECK (from_status IS NULL OR from_status IN ('open', 'correction_declared', 'to_check', 'insufficient_rework', 'disputed', 'lifted', 'cancelled')),
  to_status TEXT CHECK (to_status IS NULL OR to_status IN ('open', 'correction_declared', 'to_check', 'insufficient_rework', 'disputed', 'lifted', 'cancelled')),
  comment TEXT,
  controller_name TEXT,
  occurred_at TEXT NOT NULL,
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE opr_media (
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
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE opr_documents (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES opr_sessions(id),
  company_id TEXT REFERENCES companies(id),
  document_type TEXT NOT NULL CHECK (document_type IN ('pv_opr', 'reception_proposal', 'pv_reserve_lifting')),
  scope TEXT NOT NULL DEFAULT 'global' CHECK (scope IN ('global', 'company')),
  title TEXT NOT NULL,
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  CHECK (scope = 'global' OR company_id IS NOT NULL)
);
CREATE TABLE opr_document_versions (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES opr_documents(id),
  version_number INTEGER NOT NULL CHECK (version_number > 0),
  local_uri TEXT NOT NULL,
  file_name TEXT NOT NULL,
  content_hash TEXT,
  generated_at TEXT NOT NULL,
  delivery_confirmed_at TEXT,
  signed_at TEXT,
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (document_id, version_number)
);
CREATE TABLE opr_deliveries (
  id TEXT PRIMARY KEY,
  document_version_id TEXT NOT NULL REFERENCES opr_document_versions(id),
  participant_id TEXT REFERENCES opr_participants(id),
  company_id TEXT REFERENCES companies(id),
  recipient_email TEXT,
  status TEXT NOT NULL DEFAULT 'prepared' CHECK (status IN ('prepared', 'sent_confirmed', 'failed')),
  prepared_at TEXT NOT NULL,
  sent_at TEXT,
  failure_reason TEXT,
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE opr_signatures (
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
  server_id TEXT,
  cloud_version INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_opr_sessions_project ON opr_sessions(project_id, deleted_at);
CREATE INDEX idx_opr_locations_session ON opr_locations(session_id, parent_id, display_order);
CREATE UNIQUE INDEX idx_opr_locations_unique_name ON opr_locations(session_id, COALESCE(parent_id, ''), name);
CREATE INDEX idx_opr_participants_session ON opr_participants(session_id, company_id);
CREATE INDEX idx_opr_observations_session ON opr_observations(session_id, status, display_order);
CREATE INDEX idx_opr_observations_location ON opr_observations(location_id);
CREATE INDEX idx_opr_observations_lot_company ON opr_observations(lot_id, company_id);
CREATE INDEX idx_opr_events_observation ON opr_observation_events(observation_id, occurred_at);
CREATE INDEX idx_opr_media_observation ON opr_media(observation_id, usage);
CREATE INDEX idx_opr_documents_session ON opr_documents(session_id, document_type, scope);
CREATE INDEX idx_opr_versions_document ON opr_document_versions(document_id, version_number);
CREATE INDEX idx_opr_deliveries_version ON opr_deliveries(document_version_id, status);
CREATE INDEX idx_opr_signatures_version ON opr_signatures(document_version_id);
CREATE TRIGGER trg_opr_events_no_update BEFORE UPDATE OF id, command_id, base_version, observation_id, participant_id, event_type, from_status, to_status, comment, controller_name, occurred_at, created_at ON opr_observation_events BEGIN SELECT RAISE(ABORT, 'opr_observation_events est append-only'); END;
CREATE TRIGGER trg_opr_events_no_delete BEFORE DELETE ON opr_observation_events BEGIN SELECT RAISE(ABORT, 'opr_observation_events est append-only'); END;
CREATE TRIGGER trg_opr_versions_no_update BEFORE UPDATE OF id, document_id, version_number, file_name, content_hash, generated_at, delivery_confirmed_at, signed_at, created_at ON opr_document_versions BEGIN SELECT RAISE(ABORT, 'opr_document_versions est append-only'); END;
CREATE TRIGGER trg_opr_versions_local_uri_once BEFORE UPDATE OF local_uri ON opr_document_versions WHEN OLD.local_uri != '' AND NEW.local_uri IS NOT OLD.local_uri BEGIN SELECT RAISE(ABORT, 'opr_document_versions est append-only'); END;
CREATE TRIGGER trg_opr_versions_no_delete BEFORE DELETE ON opr_document_versions BEGIN SELECT RAISE(ABORT, 'opr_document_versions est append-only'); END;
CREATE TRIGGER trg_opr_deliveries_no_update BEFORE UPDATE OF id, document_version_id, participant_id, company_id, recipient_email, status, prepared_at, sent_at, failure_reason, created_at ON opr_deliveries BEGIN SELECT RAISE(ABORT, 'opr_deliveries est append-only'); END;
CREATE TRIGGER trg_opr_deliveries_no_delete BEFORE DELETE ON opr_deliveries BEGIN SELECT RAISE(ABORT, 'opr_deliveries est append-only'); END;
CREATE TRIGGER trg_opr_signatures_no_update BEFORE UPDATE OF id, document_version_id, participant_id, company_id, kind, signer_name, actor_role, actor_name, actor_company, media_id, signed_at, refusal_reason, created_at ON opr_signatures BEGIN SELECT RAISE(ABORT, 'opr_signatures est append-only'); END;
CREATE TRIGGER trg_opr_signatures_local_uri_once BEFORE UPDATE OF local_uri ON opr_signatures WHEN OLD.local_uri IS NOT NULL AND OLD.local_uri != '' AND NEW.local_uri IS NOT OLD.local_uri BEGIN SELECT RAISE(ABORT, 'opr_signatures est append-only'); END;
CREATE TRIGGER trg_opr_signatures_no_delete BEFORE DELETE ON opr_signatures BEGIN SELECT RAISE(ABORT, 'opr_signatures est append-only'); END;
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 1);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 2);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 3);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 4);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 5);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 6);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 7);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 8);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 9);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 10);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 11);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 12);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 13);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 14);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 15);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 16);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 17);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 18);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 19);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 20);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 21);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 22);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 23);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 24);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 25);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 26);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 27);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 28);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 29);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 30);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 31);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 32);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 33);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 34);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 35);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 36);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 37);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 38);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 39);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 40);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 41);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 42);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 43);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 44);
INSERT INTO "schema_migrations" (applied_at, version) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 45);
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '01', datetime('now'), 1, 'lot_01_vrd', 1, 'VRD', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '02', datetime('now'), 2, 'lot_02_demolition_curage', 1, 'Démolition / Curage', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '03', datetime('now'), 3, 'lot_03_go_maconnerie', 1, 'GO / Maçonnerie', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '04', datetime('now'), 4, 'lot_04_desamiantage', 1, 'Désamiantage', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '05', datetime('now'), 5, 'lot_05_charpente_couverture_zinguerie', 1, 'Charpente / Couverture / Zinguerie', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '06', datetime('now'), 6, 'lot_06_etancheite', 1, 'Étanchéité', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '07', datetime('now'), 7, 'lot_07_menuiseries_exterieures', 1, 'Menuiseries extérieures', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '09', datetime('now'), 9, 'lot_08_traitement_facades', 1, 'Traitement des façades', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '10', datetime('now'), 10, 'lot_09_platrerie_isolation', 1, 'Plâtrerie / Isolation', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '11', datetime('now'), 11, 'lot_10_preparation_supports_sols', 1, 'Préparation des supports de sols', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '12', datetime('now'), 12, 'lot_11_menuiseries_interieures', 1, 'Menuiseries intérieures', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '13', datetime('now'), 13, 'lot_12_ferronnerie_metalerie', 1, 'Ferronnerie / Métallerie', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '14', datetime('now'), 14, 'lot_13_ascensoriste', 1, 'Ascensoriste', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '15', datetime('now'), 15, 'lot_14_revetements_durs', 1, 'Revêtements durs', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '16', datetime('now'), 16, 'lot_15_revetements_sol_souples', 1, 'Revêtements de sol souples', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '17', datetime('now'), 17, 'lot_16_peinture_interieure', 1, 'Peinture intérieure', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '18', datetime('now'), 18, 'lot_17_cfo_cfa', 1, 'CFO / CFA', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '19', datetime('now'), 19, 'lot_18_cvc_plb', 1, 'CVC / PLB', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '20', datetime('now'), 20, 'lot_19_pisciniste', 1, 'Pisciniste', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'MOE', datetime('now'), 101, 'moe_moe', 1, 'MOE', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'MOA', datetime('now'), 102, 'moe_maitre_ouvrage', 1, 'Maître d''ouvrage', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'BET_STRUCTURE', datetime('now'), 103, 'moe_bet_structure', 1, 'BET Structure', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'BUREAU_CONTROLE', datetime('now'), 104, 'moe_bureau_controle', 1, 'Bureau de contrôle', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'ARCHITECTE', datetime('now'), 105, 'moe_architecte', 1, 'Architecte', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'BET_FLUIDES', datetime('now'), 106, 'moe_bet_fluides', 1, 'BET Fluides', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'GEOMETRE', datetime('now'), 107, 'moe_geometre', 1, 'Géomètre', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'BET_THERMIQUE', datetime('now'), 108, 'moe_bet_thermique', 1, 'BET Thermique', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'BET_ACOUSTIQUE', datetime('now'), 109, 'moe_bet_acoustique', 1, 'BET Acoustique', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('chantier', 0, '08', datetime('now'), 8, 'lot_08_echafaudage', 1, 'Echafaudage', NULL, datetime('now'));
INSERT INTO "lot_catalog" (category, cloud_version, code, created_at, display_order, id, is_active, name, server_id, updated_at) VALUES ('moe', 0, 'CSPS', datetime('now'), 110, 'moe_csps', 1, 'cSPS', NULL, datetime('now'));`;
