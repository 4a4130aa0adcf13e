import { describe, expect, it } from "vitest";
import { mapOprMediaRow, mapOprObservationRow, mapOprParticipantRow } from "./oprRecords";

const T = "2026-03-01T10:00:00.000Z";

describe("row mappers", () => {
  it("fills reservation texts from description and title", () => {
    const row = { id: "r", session_id: "s", sequence: 2, title: "Titre", description: null, finding_text: null, required_correction_text: null, status: "open", created_at: T, updated_at: T };
    expect(mapOprObservationRow(row)).toMatchObject({ findingText: "Titre", requiredCorrectionText: null, displayOrder: 0, cloudVersion: 0, serverId: null, deletedAt: null });
    expect(mapOprObservationRow({ ...row, description: "Desc" })).toMatchObject({ findingText: "Desc", requiredCorrectionText: "Desc" });
  });

  it("fills participant snapshots from role and e-mail", () => {
    expect(mapOprParticipantRow({ id: "p", role: "MOE", email: "a@b.fr", role_snapshot: null, created_at: T, updated_at: T })).toMatchObject({ roleSnapshot: "MOE", emailSnapshot: "a@b.fr" });
  });

  it("keeps a NULL size as null and reads a stored one as a number", () => {
    expect(mapOprMediaRow({ id: "m", size_bytes: null, cloud_version: "3", created_at: T, updated_at: T })).toMatchObject({ sizeBytes: null, cloudVersion: 3 });
    expect(mapOprMediaRow({ id: "m", size_bytes: 0, created_at: T, updated_at: T }).sizeBytes).toBe(0);
  });
});
