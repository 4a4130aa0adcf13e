// The e-mail that sends an inspection document: subject and body templates
// with {{name}} tokens.

export interface OprMailPlaceholders {
  projectName?: string;
  oprReference?: string;
  documentType?: string;
  companyName?: string;
  sessionDate?: string;
  signature?: string;
}

export const OPR_MAIL_SUBJECT_TEMPLATE = "{{projectName}} - {{documentType}} {{oprReference}}";

export const OPR_MAIL_BODY_TEMPLATE = [
  "Bonjour,",
  "",
  "Veuillez trouver en pièce jointe le document {{documentType}} relatif à l’OPR {{oprReference}} du chantier {{projectName}}.",
  "Date de session : {{sessionDate}}.",
  "{{companyName}}",
  "",
  "{{signature}}",
].join("\n");

/** Replaces each {{name}} token (letters, digits, "_") by its value, or by "" when there is none; nothing is escaped. */
function fill(template: string, values: OprMailPlaceholders): string {
  return template.replace(/\{\{([A-Za-z0-9_]+)\}\}/g, (_token, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(values, name) ? (values as Record<string, unknown>)[name] : undefined;
    return typeof value === "string" ? value : "";
  });
}

export function renderOprMail(values: OprMailPlaceholders): { subject: string; body: string } {
  return { subject: fill(OPR_MAIL_SUBJECT_TEMPLATE, values), body: fill(OPR_MAIL_BODY_TEMPLATE, values) };
}
