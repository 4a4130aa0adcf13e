import { describe, expect, it } from "vitest";

import { oprLocationsRepository, oprParticipantsRepository } from "../../data/repositories/opr/oprRepository";
import { useProjectEnvPerTest } from "../../data/testing/repoTestEnv";
import { createOprSession } from "../sessionService";
import { createOprLocation, createOprParticipant, updateOprLocation, updateOprParticipant } from "./participantService";

let projectId: string;
useProjectEnvPerTest((opened) => ({ projectId } = opened));

describe("participants", () => {
  it("defaults category and attendance, keeps the role given at creation as snapshot, and refuses blank names", async () => {
    const { id: sessionId } = await createOprSession({ projectId });
    const plain = await createOprParticipant({ sessionId, name: "  Léa  ", role: " ", email: "" });
    expect(plain).toMatchObject({ name: "Léa", category: "enterprise", attendanceStatus: "unspecified", role: null, email: null, companyId: null, companyNameSnapshot: null });
    const chef = await createOprParticipant({ sessionId, name: "Bruno", role: "Chef", email: "b@x.fr", category: "moa", attendanceStatus: "present" });
    const changed = await updateOprParticipant(chef.id, { role: "Directeur", name: " Bruno D. " });
    expect(changed).toMatchObject({ role: "Directeur", roleSnapshot: "Chef", emailSnapshot: "b@x.fr", name: " Bruno D. " });
    await expect(createOprParticipant({ sessionId, name: "   " })).rejects.toThrow("Le nom est obligatoire.");
    await expect(createOprParticipant({ sessionId: " ", name: "x" })).rejects.toThrow("La session est obligatoire.");
    await expect(updateOprParticipant(chef.id, { name: " " })).rejects.toThrow("Le nom est obligatoire.");
    await expect(updateOprParticipant(" ", {})).rejects.toThrow("Le participant est obligatoire.");
    expect((await oprParticipantsRepository.findBySessionId(sessionId)).map((p) => p.name)).toEqual(["Léa", " Bruno D. "]);
  });
});

describe("locations", () => {
  it("places each new location after the live ones; a second root of the same name is refused by the database, deleted ones included", async () => {
    const { id: sessionId } = await createOprSession({ projectId });
    const hall = await createOprLocation({ sessionId, code: " B2 ", name: " Hall " });
    const stairs = await createOprLocation({ sessionId, code: " ", name: "Escalier" });
    expect([hall.displayOrder, hall.code, hall.name, hall.parentId, hall.path]).toEqual([1, "B2", "Hall", null, null]);
    expect([stairs.displayOrder, stairs.code]).toEqual([2, null]);
    await expect(updateOprLocation(stairs.id, { name: "Hall" })).rejects.toThrow(/UNIQUE/);
    expect((await oprLocationsRepository.findById(stairs.id))!.name).toBe("Escalier");
    await oprLocationsRepository.softDelete(hall.id);
    await expect(createOprLocation({ sessionId, name: "Hall" })).rejects.toThrow(/UNIQUE/);
    await expect(createOprLocation({ sessionId, name: " " })).rejects.toThrow("Le nom est obligatoire.");
    await expect(updateOprLocation(" ", { name: "x" })).rejects.toThrow("La localisation est obligatoire.");
    expect((await createOprLocation({ sessionId, name: "Toiture" })).displayOrder).toBe(3);
  });
});
