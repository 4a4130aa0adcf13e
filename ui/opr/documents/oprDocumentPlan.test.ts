import { describe, expect, it } from "vitest";
import type { OprDocumentType, OprEventType, OprObservationStatus } from "../../data/repositories/opr/oprRecords";
import { latestOprControlEvent, oprDocumentFileBase, oprDocumentObservations, oprDocumentParticipants, oprDocumentTitle, planOprDocuments, type OprDocumentGenerationMode, type OprDocumentRequest } from "./oprDocumentPlan";

const A = { id: "a", name: "Alpha" };
const B = { id: "b", name: "Béta" };
const global = (documentType: OprDocumentType): OprDocumentRequest => ({ documentType, scope: "global", companyId: null, companyName: null });
const company = (documentType: OprDocumentType, c: { id: string; name: string }): OprDocumentRequest => ({ documentType, scope: "company", companyId: c.id, companyName: c.name });

describe("the plan of a generation", () => {
  it.each<[OprDocumentType, OprDocumentGenerationMode, Array<{ id: string; name: string }>, OprDocumentRequest[]]>([
    ["pv_opr", "global", [A, B], [global("pv_opr")]],
    ["pv_opr", "companies", [A, B], [company("pv_opr", A), company("pv_opr", B)]],
    ["pv_opr", "both", [A, B], [global("pv_opr"), company("pv_opr", A), company("pv_opr", B)]],
    ["pv_reserve_lifting", "both", [], [global("pv_reserve_lifting")]],
    ["pv_reserve_lifting", "companies", [], []],
    ["pv_opr", "companies", [B, A], [company("pv_opr", B), company("pv_opr", A)]],
    ["reception_proposal", "companies", [A, B], [global("reception_proposal")]],
    ["reception_proposal", "both", [A], [global("reception_proposal")]],
  ])("%s in mode %s with %j", (documentType, mode, companies, expected) => {
    expect(planOprDocuments({ documentType, mode, companies })).toEqual(expected);
  });

  it("titles a record after its type, and its company when it has a name", () => {
    expect(oprDocumentTitle(global("pv_opr"))).toBe("Procès-verbal des opérations préalables à la réception");
    expect(oprDocumentTitle(global("reception_proposal"))).toBe("Proposition de réception du maître d’œuvre");
    expect(oprDocumentTitle(company("pv_reserve_lifting", { id: "x", name: "L'Atelier" }))).toBe("Procès-verbal de levée des réserves — L'Atelier");
    expect(oprDocumentTitle(company("pv_opr", { id: "x", name: "" }))).toBe("Procès-verbal des opérations préalables à la réception");
  });
});

describe("what a document holds", () => {
  const statuses: OprObservationStatus[] = ["open", "correction_declared", "to_check", "insufficient_rework", "disputed", "lifted", "cancelled"];
  const reservations = statuses.flatMap((status) => [
    { id: `a-${status}`, companyId: "a", status },
    { id: `none-${status}`, companyId: null, status },
  ]);
  const ids = (list: Array<{ id: string }>) => list.map((o) => o.id);

  it("keeps every status but cancelled, and for a lifting PV only lifted and insufficient rework, in the input order", () => {
    expect(ids(oprDocumentObservations(reservations, global("pv_opr")))).toEqual(ids(reservations.filter((o) => o.status !== "cancelled")));
    expect(ids(oprDocumentObservations(reservations, global("pv_reserve_lifting")))).toEqual(["a-insufficient_rework", "none-insufficient_rework", "a-lifted", "none-lifted"]);
    expect(ids(oprDocumentObservations(reservations, company("pv_reserve_lifting", A)))).toEqual(["a-insufficient_rework", "a-lifted"]);
    // A company document never holds a reservation without company.
    expect(ids(oprDocumentObservations(reservations, company("pv_opr", A)))).not.toContain("none-open");
    expect(oprDocumentObservations(reservations, company("pv_opr", { id: "zz", name: "Z" }))).toEqual([]);
    const allOpen = statuses.slice(0, 3).map((status, i) => ({ id: String(i), companyId: "a", status }));
    expect(oprDocumentObservations(allOpen, global("pv_reserve_lifting"))).toEqual([]);
  });

  it("keeps a company's own participants and every owner and project-manager participant in a company document", () => {
    const people = [
      { id: "moa", companyId: null, category: "moa" as const },
      { id: "moe-of-b", companyId: "b", category: "moe" as const },
      { id: "ent-a", companyId: "a", category: "enterprise" as const },
      { id: "ent-b", companyId: "b", category: "enterprise" as const },
      { id: "ent-none", companyId: null, category: "enterprise" as const },
    ];
    expect(ids(oprDocumentParticipants(people, company("pv_opr", A)))).toEqual(["moa", "moe-of-b", "ent-a"]);
    expect(ids(oprDocumentParticipants(people, global("pv_opr")))).toEqual(ids(people));
  });

  it("finds the newest event with a controller, or that lifts or rejects", () => {
    const event = (type: OprEventType, controllerName: string | null, id: string) => ({ type, controllerName, id });
    expect(latestOprControlEvent({ events: [event("control_requested", "M. Martin", "1"), event("control_rejected", null, "2"), event("updated", "", "3")] })?.id).toBe("2");
    expect(latestOprControlEvent({ events: [event("control_requested", "Mme Roux", "1"), event("correction_declared", null, "2")] })?.id).toBe("1");
    expect(latestOprControlEvent({ events: [event("control_requested", "Mme Roux", "1"), event("lifted", null, "2"), event("updated", null, "3")] })?.id).toBe("2");
    expect(latestOprControlEvent({ events: [event("created", null, "1"), event("correction_declared", "", "2")] })).toBeUndefined();
    expect(latestOprControlEvent({ events: [] })).toBeUndefined();
  });
});

describe("the base name of a version file", () => {
  const long = "Opération de réhabilitation lourde du groupe scolaire Jean-Moulin-Est, tranche 2";
  it.each<[string, string | null, string]>([
    ["Résidence Les Érables", "Bâtiment & Fils", "Residence-Les-Erables-PV-OPR-Batiment-Fils-v3"],
    ["Résidence Les Érables", null, "Residence-Les-Erables-PV-OPR-v3"],
    ["Résidence Les Érables", "", "Residence-Les-Erables-PV-OPR-v3"],
    // Only punctuation, or only letters without decomposition: "chantier".
    ["« — ! »", null, "chantier-PV-OPR-v3"],
    ["œ", null, "chantier-PV-OPR-v3"],
    ["Cœur de ville", null, "C-ur-de-ville-PV-OPR-v3"],
    // A company name whose slug is empty leaves a lone hyphen.
    ["Lilas", "«»", "Lilas-PV-OPR--v3"],
    // Cut at 56 characters after the strip, so the cut may end in a hyphen.
    [long, null, `${"Operation-de-rehabilitation-lourde-du-groupe-scolaire-Je"}-PV-OPR-v3`],
    ["Opération de réhabilitation lourde du groupe scolaire J Moulin", null, "Operation-de-rehabilitation-lourde-du-groupe-scolaire-J--PV-OPR-v3"],
  ])("%s with company %j gives %s", (name, companyName, expected) => {
    expect(oprDocumentFileBase({ documentType: "pv_opr", companyName, project: { name } }, 3)).toBe(expected);
  });

  it("names each type by its word", () => {
    const base = (documentType: OprDocumentType) => oprDocumentFileBase({ documentType, companyName: null, project: { name: "A" } }, 1);
    expect([base("pv_opr"), base("reception_proposal"), base("pv_reserve_lifting")]).toEqual(["A-PV-OPR-v1", "A-Proposition-reception-v1", "A-PV-levee-reserves-v1"]);
  });
});
