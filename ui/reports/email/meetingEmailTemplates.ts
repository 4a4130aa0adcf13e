// Which subject and body templates the meeting e-mail uses: a stored template
// is used trimmed when it keeps the placeholders the e-mail cannot do without,
// else it is replaced whole by the default.

import { DEFAULT_MAIL_BODY_TEMPLATE, DEFAULT_MAIL_SUBJECT_TEMPLATE } from "../../data/rules/mailTemplates";

export { DEFAULT_MAIL_BODY_TEMPLATE, DEFAULT_MAIL_SUBJECT_TEMPLATE };

export const REQUIRED_BODY_TOKENS = ["{{nextMeetingInfo}}", "{{summonedList}}"] as const;

/** True when the subject names the meeting number and the project (by name or meeting title). */
export function isUsableSubjectTemplate(template: string): boolean {
  return template.includes("{{meetingNumber}}") && (template.includes("{{projectName}}") || template.includes("{{meetingTitle}}"));
}

export function effectiveMailSubjectTemplate(stored: string | null | undefined): string {
  const template = (stored ?? "").trim();
  return template !== "" && isUsableSubjectTemplate(template) ? template : DEFAULT_MAIL_SUBJECT_TEMPLATE;
}

export function effectiveMailBodyTemplate(stored: string | null | undefined): string {
  const template = (stored ?? "").trim();
  return template !== "" && REQUIRED_BODY_TOKENS.every((token) => template.includes(token)) ? template : DEFAULT_MAIL_BODY_TEMPLATE;
}
