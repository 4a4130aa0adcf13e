import { describe, expect, it } from "vitest";
import { isValidRecipientEmail, validateOprDelivery, validateOprSignature, type OprDeliveryInput, type OprSignatureInput } from "../data/repositories/opr/oprDeliveryRecords";
import { OPR_OBSERVATION_TRANSITIONS, oprEventTypeFor, validateOprTransition } from "../data/repositories/opr/oprObservationsRepository";
import type { OprObservationStatus } from "../data/repositories/opr/oprRecords";
import { buildOprSessionReference, buildProvisionalOprReference, formatOprSequence, isProvisionalOprReference, referenceSlug } from "../data/repositories/opr/oprReferences";
import { renderOprMail } from "./oprMail";
import { OPR_OBSERVATION_STATUS_LABELS } from "./oprLabels";
import { assertNotAlreadyConverted, isConvertibleToOpr, oprSeverityFromPriority, toOprObservationDraft } from "./sessionService";

const STATUSES = Object.keys(OPR_OBSERVATION_STATUS_LABELS) as OprObservationStatus[];

describe("reservation moves", () => {
  // The whole 7 x 7 table: "x" where the move is allowed (with what a lift or cancel needs), "." where it is refused.
  const TABLE: Record<OprObservationStatus, string> = {
    open: ". x . . x . x",
    correction_declared: ". . x . x . x",
    to_check: ". . . x x x x",
    insufficient_rework: ". x x . x . x",
    disputed: "x x x . . . x",
    lifted: ". . . . . . .",
    cancelled: ". . . . . . .",
  };
  // Columns in the order open, correction_declared, to_check, insufficient_rework, disputed, lifted, cancelled.
  it.each(STATUSES)("from %s follows the table, every other target refused with its codes", (from) => {
    const marks = TABLE[from].split(" ");
    for (const [i, to] of STATUSES.entries()) {
      const message = validateOprTransition(from, to, "motif", "M. Contrôle", "2026-03-01T10:00:00.000Z");
      expect([to, message]).toEqual([to, marks[i] === "x" ? null : `Transition OPR interdite : ${from} → ${to}.`]);
    }
    expect([...OPR_OBSERVATION_TRANSITIONS[from]].sort()).toEqual(STATUSES.filter((_to, i) => marks[i] === "x").sort());
  });

  it.each([
    ["a cancel with a blank reason", "open", "cancelled", "  ", null, null, "Un motif est obligatoire pour annuler une observation OPR."],
    ["a lift without controller", "to_check", "lifted", "ok", " ", "2026-03-01", "L'identité du contrôleur est obligatoire pour lever une réserve."],
    ["a lift without comment", "to_check", "lifted", null, "M. C", "2026-03-01", "Un commentaire de contrôle est obligatoire pour lever une réserve."],
    ["a lift with an empty date", "to_check", "lifted", "ok", "M. C", "", "La date du contrôle est obligatoire pour lever une réserve."],
    ["a refused pair before its inputs", "open", "lifted", null, null, null, "Transition OPR interdite : open → lifted."],
  ] as const)("refuses %s", (_name, from, to, comment, controller, occurredAt, message) => {
    expect(validateOprTransition(from, to, comment, controller, occurredAt)).toBe(message);
  });

  it("writes the event type of each target", () => {
    expect(STATUSES.map(oprEventTypeFor)).toEqual(["updated", "correction_declared", "control_requested", "control_rejected", "disputed", "lifted", "cancelled"]);
  });
});

describe("session references", () => {
  it.each([
    ["Rés. Les Érables 2", 1, "3f2a9c1e-77b0", "RES-LES-ERABLES-2-OPR-0001", "RES-LES-ERABLES-2-OPR-0001-P3F2A9C"],
    [null, 12, "3f2a9c1e", "OPR-0012", "OPR-0012-P3F2A9C"],
    [" .,;- ", 3, "---", "OPR-0003", "OPR-0003-PLOCAL"],
    ["b-12", 10000, "ab-cd", "B-12-OPR-10000", "B-12-OPR-10000-PABCD"],
  ])("%j and sequence %d give %s, provisionally %s", (projectRef, sequence, projectId, final, provisional) => {
    expect(buildOprSessionReference(projectRef, sequence)).toBe(final);
    expect(buildProvisionalOprReference(projectRef, sequence, projectId)).toBe(provisional);
    expect([isProvisionalOprReference(final), isProvisionalOprReference(provisional)]).toEqual([false, true]);
  });

  it("slugs and pads", () => {
    expect(referenceSlug("  --Ça  va?--")).toBe("CA-VA");
    expect(referenceSlug(undefined)).toBe("");
    expect([1, 10, 9999, 10000].map(formatOprSequence)).toEqual(["0001", "0010", "9999", "10000"]);
    for (const bad of [0, -1, 1.5, Number.NaN]) expect(() => formatOprSequence(bad)).toThrow("La séquence OPR doit être un entier positif.");
  });

  it("renders the mail, a missing value as empty, a value never read as a token", () => {
    const mail = renderOprMail({ projectName: "Crèche", oprReference: "OPR-0001", documentType: "PV des OPR" });
    expect(mail.subject).toBe("Crèche - PV des OPR OPR-0001");
    expect(mail.body.split("\n")).toEqual([
      "Bonjour,",
      "",
      "Veuillez trouver en pièce jointe le document PV des OPR relatif à l’OPR OPR-0001 du chantier Crèche.",
      "Date de session : .",
      "",
      "",
      "",
    ]);
    expect(renderOprMail({ projectName: "{{signature}}" }).subject).toBe("{{signature}} -  ");
  });
});

describe("conversion of meeting observations", () => {
  const obs = (over: object) => ({ id: "o1", status: "none", formattedText: null, rawText: "Fissure", priority: "normal", dueDate: null, ...over }) as never;

  it("decides convertibility on status and display text", () => {
    expect(isConvertibleToOpr(obs({}))).toBe(true);
    expect(isConvertibleToOpr(obs({ status: "done" }))).toBe(false);
    expect(isConvertibleToOpr(obs({ status: "cancelled" }))).toBe(false);
    expect(isConvertibleToOpr(obs({ rawText: "  " }))).toBe(false);
    expect(isConvertibleToOpr(obs({ formattedText: "   " }))).toBe(false);
  });

  it("maps priorities and builds the draft", () => {
    expect(["blocking", "urgent", "last_warning", "normal", "other"].map(oprSeverityFromPriority)).toEqual(["blocking", "proposed_reservation", "proposed_reservation", "minor", "minor"]);
    expect(toOprObservationDraft(obs({ formattedText: " Joint ", dueDate: "2026-04-01", priority: "urgent" }), { lotLabel: " 02 - GO ", companyName: "  " })).toEqual({
      sourceObservationId: "o1",
      findingText: "Joint",
      requiredCorrectionText: "Joint",
      severity: "proposed_reservation",
      dueAt: "2026-04-01",
      status: "open",
      lotLabelSnapshot: "02 - GO",
      companyNameSnapshot: null,
      locationLabelSnapshot: null,
    });
    expect(() => toOprObservationDraft(obs({ status: "done" }))).toThrow("Cette observation CR n’est pas éligible à la conversion OPR.");
  });

  it("refuses a double conversion", () => {
    const message = "Une observation CR sélectionnée est déjà convertie dans cette session OPR.";
    expect(() => assertNotAlreadyConverted(["a", "b"], ["", null, "c"])).not.toThrow();
    expect(() => assertNotAlreadyConverted(["a", "a"], [])).toThrow(message);
    expect(() => assertNotAlreadyConverted(["a", "c"], ["c"])).toThrow(message);
  });
});

describe("delivery and signature rules", () => {
  const delivery = (over: Partial<OprDeliveryInput>): OprDeliveryInput => ({ documentVersionId: "v", recipientEmail: "a@b.fr", status: "sent_confirmed", preparedAt: "t", sentAt: "t", ...over });
  const signature = (over: Partial<OprSignatureInput>): OprSignatureInput => ({ documentVersionId: "v", kind: "drawn", signerName: "Martin", signedAt: "t", mediaId: "m", ...over });

  it("checks recipient addresses", () => {
    const valid = ["a@b.c", "  jean@site.example.fr  ", `${"a".repeat(243)}@exemple.fr`];
    const invalid = ["a@b", "a@.c", `${"a".repeat(244)}@exemple.fr`, "a b@c.fr", "a@b@c.fr", "ab@cfr", null];
    expect(valid.map(isValidRecipientEmail)).toEqual(valid.map(() => true));
    expect(invalid.map(isValidRecipientEmail)).toEqual(invalid.map(() => false));
  });

  it.each([
    [{ status: "prepared" }, "Une diffusion OPR préparée ne doit pas être enregistrée."],
    [{ recipientEmail: "x" }, "Une adresse email destinataire valide est obligatoire."],
    [{ sentAt: " " }, "La date d’envoi est obligatoire pour une diffusion confirmée."],
    [{ status: "failed", failureReason: "  " }, "Le motif d’échec est obligatoire."],
    [{ status: "failed", failureReason: "Boîte pleine" }, null],
  ] as const)("delivery %j → %s", (over, message) => {
    expect(validateOprDelivery(delivery(over as Partial<OprDeliveryInput>))).toBe(message);
  });

  it.each([
    [{ documentVersionId: " " }, "La version exacte du document est obligatoire."],
    [{ signerName: "", signedAt: "" }, "Le nom du signataire est obligatoire."],
    [{ signedAt: "" }, "La date de signature est obligatoire."],
    [{ mediaId: null }, "Une preuve PNG est obligatoire pour une signature tracée ou importée."],
    [{ kind: "refused", refusalReason: "non" }, "Aucune preuve graphique ne doit être associée à un refus ou une absence."],
    [{ kind: "refused", mediaId: null }, "Le motif du refus est obligatoire."],
    [{ kind: "absent", mediaId: null }, null],
  ] as const)("signature %j → %s", (over, message) => {
    expect(validateOprSignature(signature(over as Partial<OprSignatureInput>))).toBe(message);
  });
});
