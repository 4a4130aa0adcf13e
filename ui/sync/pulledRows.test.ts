import { describe, expect, it } from "vitest";
import type { CloudRecord } from "./cloudRecords";
import { isRemoteNewer, preserveLocalFields } from "./pullMerge";
import { unsafePulledIdField } from "./pulledIds";
import { pulledRecordToRow } from "./pulledRows";
import { BUSINESS_ENTITIES, type BusinessEntity } from "./syncTables";

const T1 = "2026-02-01T00:00:00.000Z";
const T2 = "2026-03-01T00:00:00.000Z";

describe("pulled record to column values", () => {
  it.each<[string, BusinessEntity, CloudRecord, Record<string, unknown>]>([
    [
      "a project with defaults, trimmed contact and its identity",
      "project",
      { id: " srv-p ", version: "7", updatedAt: T1, clientEmail: "  a@b.fr ", clientPhone: "   ", status: null },
      { id: "L", server_id: "srv-p", cloud_version: 7, updated_at: T1, deleted_at: null, name: null, client_email: "a@b.fr", client_phone: null, status: "active", city: null },
    ],
    ["a meeting number as text", "meeting", { number: "3" }, { number: 3, status: "draft", title: null }],
    ["a meeting number that is not one", "meeting", { number: "3/../x" }, { number: 1 }],
    ["a fractional meeting number", "meeting", { number: 2.5 }, { number: 3 }],
    ["a meeting without number", "meeting", {}, { number: 1, meeting_date: null }],
    ["a lot's display order and number", "lot", { displayOrder: "4", number: 5 }, { display_order: 4, number: "5", company_id: null }],
    [
      "an observation's defaults and flags",
      "observation",
      { pdfStrikethrough: "true", isIncludedInReport: false, displayOrder: 2.5, formattedText: "  ", subcategoryLocalId: " s1 ", lotLocalId: "l1" },
      { status: "todo", priority: "normal", raw_text: "", pdf_strikethrough: 0, is_included_in_report: 0, display_order: 2.5, formatted_text: null, subcategory_id: "s1", lot_id: null, company_id: null },
    ],
    ["an observation flagged the other way", "observation", { pdfStrikethrough: true, displayOrder: "x" }, { pdf_strikethrough: 1, is_included_in_report: 1, display_order: 0 }],
    [
      "an attendee named by its contact",
      "meeting_attendee",
      { meeting_local_id: " m1 ", contactName: "Jean", companyName: "Maçons" },
      { meeting_id: "m1", name: "Jean", company_id: null, attendance_status: "unspecified", current_meeting_convocation: "summoned", next_meeting_convocation: "not_summoned" },
    ],
    ["an attendee named by its company", "meeting_attendee", { companyName: "Maçons" }, { name: "Maçons" }],
    ["a retired catalogue entry", "lot_catalog", { isActive: true, deletedAt: T1, code: "X" }, { is_active: 0, category: "chantier", display_order: 0, code: "X" }],
    ["an inactive catalogue entry", "lot_catalog", { isActive: false }, { is_active: 0 }],
    ["a company", "company", { isActive: "no", projectLocalId: "  " }, { is_active: 1, project_id: null }],
    ["a photo", "photo", { reportDisplaySize: "large", observationLocalId: " o1 " }, { report_display_size: "large", observation_id: "o1", is_included_in_report: 1 }],
    ["a company-lot link", "company_lot", { companyLocalId: " c1 ", lotCatalogLocalId: "lot_01_vrd", updatedAt: T1, version: 2 }, { company_id: "c1", lot_catalog_id: "lot_01_vrd", created_at: T1, cloud_version: 2 }],
  ])("%s", (_case, entity, record, expected) => {
    expect(pulledRecordToRow(entity, record, "L")).toMatchObject(expected);
  });

  it("never carries a local file path from the record", () => {
    const hostile = { localUri: "/etc/passwd", coverPhotoUri: "../../x", localPdfUri: "/tmp/x.pdf", annotatedLocalUri: "/x", pdfHeaderLogoUri: "/x" };
    const columns = (["project", "photo", "report", "app_setting"] as const).flatMap((e) => Object.keys(pulledRecordToRow(e, hostile, "L")));
    expect(columns.filter((c) => /uri/.test(c))).toEqual([]);
  });

  it("takes its column names from the mapping only, never from the record's keys", () => {
    const hostile = { "name = 'x'; DROP TABLE projects; --": 1, __proto__x: 2, server_id: "srv", cover_photo_uri: "/x", created_at: "2000", local_uri: "/x" };
    for (const entity of BUSINESS_ENTITIES) {
      expect(Object.keys(pulledRecordToRow(entity, hostile, "L"))).toEqual(Object.keys(pulledRecordToRow(entity, {}, "L")));
    }
  });

  it("has no update time or deletion column for a link, and no deletion column for the settings", () => {
    expect(Object.keys(pulledRecordToRow("company_lot", { deletedAt: T1 }, "c|l")).sort()).toEqual(["cloud_version", "company_id", "created_at", "lot_catalog_id", "server_id"]);
    expect(pulledRecordToRow("app_setting", { deletedAt: T1 }, "default")).not.toHaveProperty("deleted_at");
  });
});

describe("merge rule", () => {
  it.each<[string, Record<string, unknown>, CloudRecord, boolean]>([
    ["equal times keep the local row", { updated_at: T1 }, { updatedAt: T1 }, false],
    ["a later local change wins", { updated_at: T2 }, { updatedAt: T1 }, false],
    ["a later remote change wins", { updated_at: T1 }, { updatedAt: T2 }, true],
    ["a later remote deletion wins", { updated_at: T1 }, { updatedAt: T2, deletedAt: T2 }, true],
    ["a local deletion is not undone by a later live copy", { updated_at: T1, deleted_at: T1 }, { updatedAt: T2, deletedAt: null }, false],
    ["an unreadable local time is the earliest", { updated_at: "hier" }, { updatedAt: T1 }, true],
    ["a record without time never wins", { updated_at: "hier" }, {}, false],
    ["a link has no update time: any dated record wins", {}, { updatedAt: T1 }, true],
  ])("%s", (_case, local, record, expected) => {
    expect(isRemoteNewer(local, record)).toBe(expected);
  });
});

describe("preserved local fields", () => {
  it.each<[string, BusinessEntity, Record<string, unknown>, Record<string, unknown>, Record<string, unknown>]>([
    ["a project cover", "project", { cover_photo_uri: "/c.jpg" }, {}, { cover_photo_uri: "/c.jpg" }],
    ["an observation's lot, company and subcategory", "observation", { lot_id: "l1", company_id: "c1", subcategory_id: "s" }, { lot_id: null, company_id: " ", subcategory_id: null }, { lot_id: "l1", company_id: "c1", subcategory_id: "s" }],
    ["a pulled lot replaces the local one", "observation", { lot_id: "l1" }, { lot_id: "l2" }, { lot_id: "l2" }],
    ["a photo's observation and meeting", "photo", { observation_id: "o1", meeting_id: "m1" }, { observation_id: null, meeting_id: "" }, { observation_id: "o1", meeting_id: "m1" }],
    ["an attendance over a pulled unspecified", "meeting_attendee", { attendance_status: "present" }, { attendance_status: "unspecified" }, { attendance_status: "present" }],
    ["a pulled absence over an attendance", "meeting_attendee", { attendance_status: "present" }, { attendance_status: "absent" }, { attendance_status: "absent" }],
    ["no attendance to keep", "meeting_attendee", { attendance_status: "unspecified" }, { attendance_status: null }, { attendance_status: null }],
    ["a lot's company", "lot", { company_id: "c1" }, { company_id: null }, { company_id: "c1" }],
  ])("%s", (_case, entity, local, pulled, expected) => {
    expect(preserveLocalFields(entity, local, pulled)).toEqual(expected);
  });
});

describe("ids from the cloud", () => {
  it.each<[string, BusinessEntity, CloudRecord, string | null]>([
    ["plain ids", "photo", { localId: "ph-1_a.b", projectLocalId: "p1", observationServerId: "srv-9" }, null],
    ["a parent-folder local id", "project", { localId: "../x" }, "localId"],
    ["a dot alone", "project", { local_id: "." }, "local_id"],
    ["a slash in a reference", "meeting", { localId: "m", projectLocalId: "p/1" }, "projectLocalId"],
    ["a double dot as an observation reference", "photo", { localId: "ph", observationLocalId: ".." }, "observationLocalId"],
    ["an object as a reference", "observation", { localId: "o", lotLocalId: { a: 1 } }, "lotLocalId"],
    ["129 characters", "report", { localId: "r".repeat(129) }, "localId"],
    ["a bar outside a link id", "lot", { localId: "a|b" }, "localId"],
    ["a link id", "company_lot", { localId: "c1|lot_01_vrd" }, null],
    ["a link id with two bars", "company_lot", { localId: "c1|a|b" }, "localId"],
    ["a link id without company", "company_lot", { localId: "|lot" }, "localId"],
    ["blank values are left to the merge rules", "observation", { localId: " ", meetingLocalId: "" }, null],
  ])("%s", (_case, entity, record, field) => {
    expect(unsafePulledIdField(entity, record)).toBe(field);
  });
});
