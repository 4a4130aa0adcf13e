// Who the report lists as taking part in the meeting, in which group (owner,
// project management, enterprises) and with which role, and the project
// manager named in the report's header. Pure functions.

import { foldForMatch } from "../data/rules/attendeeDedupe";
import { lotParticipantGroup, lotSortKey, minEnterpriseLotSortKey, participantGroupRank, type ParticipantGroup } from "../data/rules/companyOrdering";
import { lotHeading } from "../data/rules/lotLabels";
import type { Company } from "../data/repositories/companiesRepository";
import type { Lot } from "../data/repositories/lotRecords";
import type { MeetingAttendee } from "../data/repositories/meetingRecords";
import type { Project } from "../data/repositories/projectsRepository";
import type { ReportParticipant } from "./meetingReportTypes";

/** French, accents and case ignored. */
export const REPORT_NAME_COLLATOR = new Intl.Collator("fr", { sensitivity: "base" });

const trimmed = (text: string | null | undefined) => (text ?? "").trim();

/** The lot's group when it is moa or moe, else null. */
export function lotSpecialGroup(lot: Lot): Exclude<ParticipantGroup, "enterprise"> | null {
  const group = lotParticipantGroup(lot);
  return group === "enterprise" ? null : group;
}

/** moa or moe from the first text whose folded form names one (substring tests); null when none does. */
export function groupFromTradeText(texts: ReadonlyArray<string | null | undefined>): Exclude<ParticipantGroup, "enterprise"> | null {
  for (const text of texts) {
    const folded = foldForMatch(text);
    if (folded === "") continue;
    if (folded.includes("MOA") || folded.includes("MAITRE D OUVRAGE")) return "moa";
    if (folded.includes("MOE") || folded.includes("MAITRE D OEUVRE") || folded.includes("PILOTAGE")) return "moe";
  }
  return null;
}

/** The group of a participant: its first moa or moe lot, else its trade or role text, else enterprise. */
export function participantGroupOf(companyLots: readonly Lot[], company: Company | null, role: string | null): ParticipantGroup {
  for (const lot of companyLots) {
    const special = lotSpecialGroup(lot);
    if (special) return special;
  }
  return groupFromTradeText([company?.trade, role]) ?? "enterprise";
}

/** The role of a project-management participant. */
export function moeRoleLabel(role: string | null, company: Company | null, companyLots: readonly Lot[]): string {
  const moeLot = companyLots.find((lot) => lotParticipantGroup(lot) === "moe");
  return trimmed(role) || trimmed(company?.trade) || trimmed(moeLot?.name) || "Intervenant MOE";
}

function participantRole(group: ParticipantGroup, role: string | null, company: Company | null, companyLots: readonly Lot[]): string {
  if (group === "moa") return "Maître d'ouvrage";
  if (group === "moe") return moeRoleLabel(role, company, companyLots);
  return trimmed(role) || trimmed(company?.trade) || companyLots.map((lot) => lotHeading(lot.number, lot.name)).join(", ") || "Intervenant";
}

function addressLine(address: string | null, postalCode: string | null, city: string | null): string {
  const town = [trimmed(postalCode), trimmed(city)].filter((part) => part !== "").join(" ");
  return [trimmed(address), town].filter((part) => part !== "").join(" - ");
}

/** Address, then postal code and city, joined by " - "; empty for no company. */
export function companyAddressLine(company: Company | null | undefined): string {
  return company ? addressLine(company.address, company.postalCode, company.city) : "";
}

export function projectAddressLine(project: Project): string {
  return addressLine(project.address, project.postalCode, project.city);
}

/** The lots of the company, in the given (lot) order. */
function lotsOfCompany(lots: readonly Lot[], companyId: string | null | undefined): Lot[] {
  return companyId ? lots.filter((lot) => lot.companyId === companyId) : [];
}

/** One report line per kept attendance row, in the rows' order. */
export function buildReportParticipants(rows: readonly MeetingAttendee[], companies: readonly Company[], lots: readonly Lot[]): ReportParticipant[] {
  const byId = new Map(companies.map((company) => [company.id, company]));
  return rows.map((row) => {
    const company = (row.companyId && byId.get(row.companyId)) || null;
    const companyLots = lotsOfCompany(lots, company?.id);
    const participantGroup = participantGroupOf(companyLots, company, row.role);
    return {
      id: row.id,
      role: participantRole(participantGroup, row.role, company, companyLots),
      name: row.name,
      companyName: trimmed(company?.name) || trimmed(row.name) || "Intervenant",
      contact: trimmed(company?.contactName) || "Non renseigne",
      addressLine: companyAddressLine(company),
      phone: row.phone ?? company?.phone ?? null,
      email: row.email ?? company?.email ?? null,
      presenceStatus: row.presenceStatus,
      currentMeetingConvocation: row.currentMeetingConvocation,
      nextMeetingConvocation: row.nextMeetingConvocation,
      participantGroup,
      enterpriseLotSortOrder: minEnterpriseLotSortKey(companyLots),
    };
  });
}

/**
 * The project manager named in the header: the company of the first lot
 * numbered MOE (else of the first moe lot), in lot order then by name, that
 * is a participant with a name; else the project's manager; else "—".
 */
export function moePilotageLabelOf(lots: readonly Lot[], companies: readonly Company[], project: Project): string {
  const sorted = [...lots].sort((a, b) => lotSortKey(a) - lotSortKey(b) || REPORT_NAME_COLLATOR.compare(a.name, b.name));
  const numberedMoe = sorted.filter((lot) => foldForMatch(lot.number) === "MOE");
  const candidates = numberedMoe.length > 0 ? numberedMoe : sorted.filter((lot) => lotSpecialGroup(lot) === "moe");
  const byId = new Map(companies.map((company) => [company.id, company]));
  for (const lot of candidates) {
    const name = trimmed(lot.companyId ? byId.get(lot.companyId)?.name : "");
    if (name !== "") return name;
  }
  return trimmed(project.projectManager) || "—";
}

const compareNames = (a: ReportParticipant, b: ReportParticipant) => REPORT_NAME_COLLATOR.compare(a.companyName, b.companyName) || REPORT_NAME_COLLATOR.compare(a.name, b.name);

/** A new list: by group rank, then company name, then name. */
export function sortAttendeesByGroup(participants: readonly ReportParticipant[]): ReportParticipant[] {
  return [...participants].sort((a, b) => participantGroupRank(a.participantGroup) - participantGroupRank(b.participantGroup) || compareNames(a, b));
}

/** A new list: by first enterprise lot, then company name, then name. */
export function sortEnterpriseAttendees(participants: readonly ReportParticipant[]): ReportParticipant[] {
  return [...participants].sort((a, b) => a.enterpriseLotSortOrder - b.enterpriseLotSortOrder || compareNames(a, b));
}
