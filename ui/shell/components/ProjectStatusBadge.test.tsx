import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { PROJECT_STATUS_OPTIONS } from "../projectStatus";
import { ProjectStatusBadge } from "./ProjectStatusBadge";

describe("ProjectStatusBadge", () => {
  it.each([
    ["active", true, "Archivé", "muted"],
    ["active", false, "Actif", "ok"],
    ["paused", false, "En pause", "warn"],
    ["completed", false, "Terminé", "warn"],
    ["archived", false, "Archivé", "muted"],
    ["", false, "Actif", "warn"],
    ["suspended", false, "Actif", "warn"],
    ["toString", false, "Actif", "warn"],
  ])("status %j, archived %s: %s in the %s tone", (status, archived, label, tone) => {
    render(<ProjectStatusBadge status={status} archived={archived} />);
    const badge = screen.getByText(label);
    expect(badge.className).toBe(`cv-status-badge cv-status-badge--${tone}`);
  });

  it("offers the three statuses a user can pick, archived left out", () => {
    expect(PROJECT_STATUS_OPTIONS).toEqual([
      { value: "active", label: "Actif" },
      { value: "paused", label: "En pause" },
      { value: "completed", label: "Terminé" },
    ]);
  });
});
