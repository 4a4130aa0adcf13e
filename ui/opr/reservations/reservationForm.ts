// The fields of the reservation form, from a reservation and back to the
// values written.

import { trimOrNull } from "../../data/db/ids";
import type { OprAccountability, OprLocation, OprNature, OprObservation, OprSeverity } from "../../data/repositories/opr/oprRecords";
import { dueAtFromDateInput, dueDateInput } from "../oprDates";

export interface ReservationFields {
  findingText: string;
  requiredCorrectionText: string;
  nature: OprNature;
  severity: OprSeverity;
  accountability: OprAccountability;
  dueDate: string;
  lotLabelSnapshot: string;
  companyNameSnapshot: string;
  locationId: string;
  locationFreeText: string;
  contractualReference: string;
  enterpriseResponse: string;
}

export const NEW_RESERVATION: ReservationFields = {
  findingText: "",
  requiredCorrectionText: "",
  nature: "imperfection",
  severity: "minor",
  accountability: "to_confirm",
  dueDate: "",
  lotLabelSnapshot: "",
  companyNameSnapshot: "",
  locationId: "",
  locationFreeText: "",
  contractualReference: "",
  enterpriseResponse: "",
};

export function fieldsOf(o: OprObservation): ReservationFields {
  return {
    findingText: o.findingText || o.title,
    requiredCorrectionText: o.requiredCorrectionText ?? "",
    nature: o.nature,
    severity: o.severity,
    accountability: o.accountability,
    dueDate: dueDateInput(o.dueAt),
    lotLabelSnapshot: o.lotLabelSnapshot ?? "",
    companyNameSnapshot: o.companyNameSnapshot ?? "",
    locationId: o.locationId ?? "",
    locationFreeText: o.locationFreeText ?? "",
    contractualReference: o.contractualReference ?? "",
    enterpriseResponse: o.enterpriseResponse ?? "",
  };
}

/** The values written by a save; lot and company links are left as they are. */
export function valuesOf(fields: ReservationFields, locations: readonly OprLocation[]) {
  const location = locations.find((l) => l.id === fields.locationId) ?? null;
  return {
    findingText: fields.findingText,
    requiredCorrectionText: trimOrNull(fields.requiredCorrectionText),
    nature: fields.nature,
    severity: fields.severity,
    accountability: fields.accountability,
    dueAt: dueAtFromDateInput(fields.dueDate),
    lotLabelSnapshot: trimOrNull(fields.lotLabelSnapshot),
    companyNameSnapshot: trimOrNull(fields.companyNameSnapshot),
    locationId: location?.id ?? null,
    locationLabelSnapshot: location?.name ?? null,
    locationFreeText: trimOrNull(fields.locationFreeText),
    contractualReference: trimOrNull(fields.contractualReference),
    enterpriseResponse: trimOrNull(fields.enterpriseResponse),
  };
}
