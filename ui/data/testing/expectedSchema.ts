// The complete account database layout, table by table as documented for
// the business, synchronisation and inspection tables: what a new database
// and a migrated one must both end with (column order aside).

const SYNC = ["server_id", "cloud_version"];
const OPR_TAIL = ["server_id", "cloud_version", "created_at", "updated_at"];

export const EXPECTED_TABLES: Record<string, string[]> = {
  schema_migrations: ["version", "applied_at"],
  projects: ["id", "name", "reference", "address", "postal_code", "city", "client_name", "client_email", "client_phone", "project_owner", "project_manager", "description", "status", "created_at", "updated_at", "deleted_at", "cover_photo_uri", ...SYNC],
  companies: ["id", "project_id", "name", "trade", "contact_name", "email", "phone", "address", "notes", "is_active", "created_at", "updated_at", "deleted_at", "postal_code", "city", ...SYNC],
  lots: ["id", "project_id", "company_id", "number", "name", "display_order", "color", "created_at", "updated_at", "deleted_at", ...SYNC],
  lot_catalog: ["id", "code", "name", "category", "display_order", "is_active", "created_at", "updated_at", ...SYNC],
  company_lots: ["company_id", "lot_catalog_id", "created_at", ...SYNC],
  meetings: ["id", "project_id", "number", "title", "meeting_date", "next_meeting_date", "next_meeting_time", "status", "created_at", "updated_at", "deleted_at", "attendance_reviewed_at", ...SYNC],
  meeting_attendees: ["id", "meeting_id", "company_id", "name", "role", "email", "phone", "attendance_status", "current_meeting_convocation", "next_meeting_convocation", "created_at", "updated_at", "deleted_at", ...SYNC],
  observations: ["id", "project_id", "meeting_id", "lot_id", "company_id", "subcategory_id", "raw_text", "formatted_text", "status", "priority", "due_date", "carried_from_observation_id", "marked_done_at_meeting_id", "pdf_strikethrough", "is_included_in_report", "display_order", "created_at", "updated_at", "deleted_at", ...SYNC],
  observation_subcategories: ["id", "project_id", "lot_id", "name", "display_order", "created_at", "updated_at", "deleted_at"],
  photos: ["id", "project_id", "meeting_id", "observation_id", "local_uri", "file_name", "caption", "is_included_in_report", "created_at", "updated_at", "deleted_at", "annotations_json", "annotated_local_uri", "report_display_size", ...SYNC],
  reports: ["id", "project_id", "meeting_id", "number", "title", "local_pdf_uri", "local_docx_uri", "file_name", "docx_file_name", "generated_at", "sent_at", "created_at", "updated_at", "deleted_at", ...SYNC],
  app_settings: ["id", "ai_provider", "ai_base_url", "ai_model", "ai_default_tone", "enable_ai_rewrite", "enable_ai_classification", "enable_ai_summary", "mail_sender_display_name", "mail_default_to_json", "mail_default_cc_json", "mail_default_bcc_json", "mail_subject_template", "mail_body_template", "mail_signature", "mail_attach_pdf_by_default", "mail_ask_before_sending", "pdf_show_photos", "pdf_photos_per_page", "pdf_show_done_observations", "pdf_show_reported_observations", "ui_readability_mode", "pdf_footer_text", "created_at", "updated_at", "mail_body_is_html", "pdf_header_logo_uri", "pdf_footer_extra_text", "pdf_photo_display_size", "save_camera_photos_to_gallery", ...SYNC],
  sync_state: ["key", "value"],
  sync_queue: ["id", "entity", "entity_id", "operation", "created_at"],
  sync_tombstones: ["entity", "local_id", "server_id", "created_at"],
  media_sync_state: ["media_key", "kind", "local_id", "project_local_id", "local_generation", "base_revision", "remote_revision", "status", "retry_count", "next_retry_at", "last_error_code", "expected_size", "binary_state", "download_path", "manifest_source", "updated_at"],
  opr_sessions: ["id", "project_id", "sequence", "reference", "title", "status", "scheduled_at", "started_at", "closed_at", "notes", "inspection_scope", "work_state", "tests_state", "doe_state", "cleaning_state", "site_clearance_state", "reception_proposal", "proposed_completion_at", ...OPR_TAIL, "deleted_at"],
  opr_locations: ["id", "session_id", "parent_id", "code", "name", "path", "display_order", ...OPR_TAIL, "deleted_at"],
  opr_participants: ["id", "session_id", "company_id", "category", "name", "role", "email", "attendance_status", "represented_by", "company_name_snapshot", "role_snapshot", "email_snapshot", "convoked_at", "convocation_reference", "convocation_proof_note", "remarks", ...OPR_TAIL, "deleted_at"],
  opr_observations: ["id", "session_id", "location_id", "lot_id", "company_id", "sequence", "title", "description", "source_observation_id", "public_reference", "finding_text", "required_correction_text", "enterprise_response", "contractual_reference", "lot_label_snapshot", "company_name_snapshot", "location_label_snapshot", "location_free_text", "observed_at", "status", "nature", "severity", "accountability", "due_at", "correction_declared_at", "lifted_at", "display_order", ...OPR_TAIL, "deleted_at"],
  opr_observation_events: ["id", "command_id", "base_version", "observation_id", "participant_id", "event_type", "from_status", "to_status", "comment", "controller_name", "occurred_at", ...OPR_TAIL],
  opr_media: ["id", "session_id", "observation_id", "document_version_id", "usage", "local_uri", "file_name", "mime_type", "size_bytes", "caption", ...OPR_TAIL, "deleted_at"],
  opr_documents: ["id", "session_id", "company_id", "document_type", "scope", "title", ...OPR_TAIL, "deleted_at"],
  opr_document_versions: ["id", "document_id", "version_number", "local_uri", "file_name", "content_hash", "generated_at", "delivery_confirmed_at", "signed_at", ...OPR_TAIL],
  opr_deliveries: ["id", "document_version_id", "participant_id", "company_id", "recipient_email", "status", "prepared_at", "sent_at", "failure_reason", ...OPR_TAIL],
  opr_signatures: ["id", "document_version_id", "participant_id", "company_id", "kind", "signer_name", "actor_role", "actor_name", "actor_company", "media_id", "local_uri", "signed_at", "refusal_reason", ...OPR_TAIL],
};

/** Named indexes: name -> "table(columns)". */
export const EXPECTED_INDEXES: Record<string, string> = {
  idx_companies_project_id: "companies(project_id)",
  idx_lots_project_id: "lots(project_id)",
  idx_meetings_project_id: "meetings(project_id)",
  idx_observations_project_id: "observations(project_id)",
  idx_observations_meeting_id: "observations(meeting_id)",
  idx_photos_project_id: "photos(project_id)",
  idx_reports_project_id: "reports(project_id)",
  idx_reports_meeting_id: "reports(meeting_id)",
  idx_company_lots_company_id: "company_lots(company_id)",
  idx_company_lots_lot_catalog_id: "company_lots(lot_catalog_id)",
  idx_lot_catalog_category: "lot_catalog(category)",
  idx_meeting_attendees_meeting_id: "meeting_attendees(meeting_id)",
  idx_observation_subcategories_project_lot: "observation_subcategories(project_id,lot_id)",
  idx_sync_queue_entity: "sync_queue(entity,entity_id)",
  idx_media_sync_state_status_retry: "media_sync_state(status,next_retry_at)",
  idx_opr_sessions_project: "opr_sessions(project_id,deleted_at)",
  idx_opr_locations_session: "opr_locations(session_id,parent_id,display_order)",
  idx_opr_locations_unique_name: "opr_locations(session_id,,name)",
  idx_opr_participants_session: "opr_participants(session_id,company_id)",
  idx_opr_observations_session: "opr_observations(session_id,status,display_order)",
  idx_opr_observations_location: "opr_observations(location_id)",
  idx_opr_observations_lot_company: "opr_observations(lot_id,company_id)",
  idx_opr_events_observation: "opr_observation_events(observation_id,occurred_at)",
  idx_opr_media_observation: "opr_media(observation_id,usage)",
  idx_opr_documents_session: "opr_documents(session_id,document_type,scope)",
  idx_opr_versions_document: "opr_document_versions(document_id,version_number)",
  idx_opr_deliveries_version: "opr_deliveries(document_version_id,status)",
  idx_opr_signatures_version: "opr_signatures(document_version_id)",
};

export const EXPECTED_UNIQUE_INDEXES = ["idx_sync_queue_entity", "idx_opr_locations_unique_name"];

/** Trigger name -> table. */
export const EXPECTED_TRIGGERS: Record<string, string> = {
  trg_opr_events_no_update: "opr_observation_events",
  trg_opr_events_no_delete: "opr_observation_events",
  trg_opr_versions_no_update: "opr_document_versions",
  trg_opr_versions_local_uri_once: "opr_document_versions",
  trg_opr_versions_no_delete: "opr_document_versions",
  trg_opr_deliveries_no_update: "opr_deliveries",
  trg_opr_deliveries_no_delete: "opr_deliveries",
  trg_opr_signatures_no_update: "opr_signatures",
  trg_opr_signatures_local_uri_once: "opr_signatures",
  trg_opr_signatures_no_delete: "opr_signatures",
};
