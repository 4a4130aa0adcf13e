import { describe, expect, it } from "vitest";

import {
  OBSERVATION_PRIORITY_OPTIONS,
  OBSERVATION_STATUS_OPTIONS,
  observationPriorityLabel,
  observationStatusBorder,
  observationStatusLabel,
  observationStatusTint,
} from "./observationVocabulary";

describe("observation vocabulary", () => {
  it("lists the statuses and priorities in their order", () => {
    expect(OBSERVATION_STATUS_OPTIONS.map((o) => o.label)).toEqual(["Sans statut", "À faire", "En cours", "Réalisé", "Non conforme", "À reprendre", "Rappel", "Annulé"]);
    expect(OBSERVATION_PRIORITY_OPTIONS.map((o) => o.label)).toEqual(["Normale", "Urgente", "Bloquante", "Dernier rappel"]);
  });

  it("shows a value from another device as itself, in the muted colour", () => {
    expect(observationStatusLabel("waiting_approval")).toBe("waiting_approval");
    expect(observationPriorityLabel("critical")).toBe("critical");
    expect(observationStatusTint("waiting_approval")).toBe("#7a889520");
    expect(observationStatusLabel("toString")).toBe("toString");
    expect(observationStatusTint("toString")).toBe("#7a889520");
  });

  it("tints a status at alpha 20, 30 when emphasised, and borders it at 55", () => {
    expect(observationStatusTint("done")).toBe("#1f9d5520");
    expect(observationStatusTint("done", true)).toBe("#1f9d5530");
    expect(observationStatusBorder("to_rework")).toBe("#b7791f55");
  });
});
