// Default templates of the meeting e-mail, seeded into the settings row and
// written over former defaults by the migrations.

export const DEFAULT_MAIL_SUBJECT_TEMPLATE = "{{projectName}} - Compte rendu de chantier n°{{meetingNumber}}";

export const DEFAULT_MAIL_BODY_TEMPLATE = [
  "Bonjour,",
  "",
  "Veuillez trouver ci-joint le compte rendu de chantier n°{{meetingNumber}} relatif à l'opération {{projectName}}.",
  "",
  "Date de réunion : {{meetingDateLong}}",
  "Prochaine réunion : {{nextMeetingInfo}}",
  "",
  "Entreprises et intervenants convoqués à la prochaine réunion :",
  "{{summonedList}}",
  "",
  "Sauf observation écrite de votre part sous 48 heures, les éléments mentionnés dans ce compte rendu seront considérés comme pris en compte.",
  "",
  "Cordialement,",
  "",
  "{{signature}}",
].join("\n");
