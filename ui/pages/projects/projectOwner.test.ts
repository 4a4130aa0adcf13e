import { describe, expect, it } from "vitest";

import { ownerContactHint, ownerFromProject, projectOwnerFields, projectOwnerText } from "./projectOwner";
import { isProjectOwnerLot } from "./projectOwnerLot";

const fields = (clientName: string | null, projectOwner: string | null) => ({ clientName, projectOwner, clientEmail: "moa@example.fr", clientPhone: null });

describe("project owner texts", () => {
  it.each([
    [fields("  SCI Horizon ", "Autre"), "SCI Horizon"],
    [fields("  ", " Foncière Rhône "), "Foncière Rhône"],
    [fields(null, null), ""],
  ])("%j names %j", (project, text) => {
    expect(projectOwnerText(project)).toBe(text);
  });

  it("is rebuilt from the project with an empty id, and written back on the four fields", () => {
    expect(ownerFromProject(fields(null, "Foncière Rhône"))).toEqual({
      id: "",
      name: "Foncière Rhône",
      contactName: null,
      address: null,
      postalCode: null,
      city: null,
      email: "moa@example.fr",
      phone: null,
    });
    expect(ownerFromProject(fields(" ", null))).toBeNull();
    expect(projectOwnerFields(null)).toEqual({ clientName: null, projectOwner: null, clientEmail: null, clientPhone: null });
  });

  it.each([
    [{ contactName: "Anne Roux", email: "", phone: "04 72 00 00 00" }, "Anne Roux · 04 72 00 00 00"],
    [{ contactName: null, email: " ", phone: null }, "Coordonnées non renseignées"],
  ])("contact hint of %j", (owner, hint) => {
    expect(ownerContactHint(owner)).toBe(hint);
  });
});

describe("owner lot of a project", () => {
  it.each([
    [{ number: "MOA", name: "Maîtrise" }, true],
    [{ number: " moa ", name: "Client" }, true],
    [{ number: "MÖA", name: "Client" }, true],
    [{ number: "02", name: "Ouvrages extérieurs" }, true],
    [{ number: null, name: "Maître d'OUVRAGE" }, true],
    [{ number: "03", name: "Maçonnerie" }, false],
    [{ number: "MOE", name: "Maîtrise d'œuvre" }, false],
  ])("%j is an owner lot: %s", (lot, expected) => {
    expect(isProjectOwnerLot(lot)).toBe(expected);
  });
});
