// Names and folders of a meeting's report files. Every part that comes from
// stored data is reduced to safe characters or checked before it becomes a
// file or folder name.

/** The text's accents removed, runs of other than ASCII letters and digits as one "-", no "-" at the ends, then cut to `maxLength` characters. */
export function asciiFileSlug(text: string, maxLength: number): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^A-Za-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, maxLength);
}

/** The project name as ASCII letters and digits joined by "-", at most 72 characters; "chantier" when nothing is left. */
export function reportFileSlug(name: string): string {
  return asciiFileSlug(name, 72) || "chantier";
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})/;

/** Any run of characters other than letters, digits and "-" as one "-". */
function safeNamePart(text: string): string {
  return text.replace(/[^0-9A-Za-z-]+/g, "-");
}

/** The meeting date of a PDF name: DD-MM-YYYY for exactly YYYY-MM-DD, else the trimmed text made safe. */
export function reportFileDate(date: string): string {
  const text = date.trim();
  const match = ISO_DATE.exec(text);
  return match && text.length === 10 ? `${match[3]}-${match[2]}-${match[1]}` : safeNamePart(text);
}

/** The meeting number as a whole number with at least two digits. */
export function reportNumberText(number: number): string {
  const whole = Number.isFinite(number) ? Math.trunc(number) : 0;
  return String(whole).padStart(2, "0");
}

interface NamedMeeting {
  project: { name: string };
  meeting: { meetingDate: string; number: number };
}

/** "<slug>_<DD-MM-YYYY>_Compte-rendu-<NN>.pdf" */
export function reportPdfFileName(data: NamedMeeting): string {
  return `${reportFileSlug(data.project.name)}_${reportFileDate(data.meeting.meetingDate)}_Compte-rendu-${reportNumberText(data.meeting.number)}.pdf`;
}

/** The Word file's name: as the PDF's, from a date that begins with YYYY-MM-DD (the rest dropped), with ".docx". */
export function meetingReportFileName(data: NamedMeeting): string {
  const text = data.meeting.meetingDate.trim();
  const match = ISO_DATE.exec(text);
  const date = match ? `${match[3]}-${match[2]}-${match[1]}` : safeNamePart(text);
  return `${reportFileSlug(data.project.name)}_${date}_Compte-rendu-${reportNumberText(data.meeting.number)}.docx`;
}

/** The name with "-<ms>" before its extension ("-<ms>.pdf" appended when it has none). */
export function fallbackReportFileName(fileName: string, ms: number): string {
  const dot = fileName.lastIndexOf(".");
  return dot > 0 ? `${fileName.slice(0, dot)}-${ms}${fileName.slice(dot)}` : `${fileName}-${ms}.pdf`;
}

/** Ids that may name a folder: letters, digits, ".", "_" and "-", not only dots. */
const SAFE_FOLDER_ID = /^(?!\.+$)[A-Za-z0-9._-]{1,128}$/;

/** The id, checked before it names a folder or file; fails for anything else, naming what the folder is for. */
export function checkedFolderId(id: string, folderOf = "de compte rendu"): string {
  if (!SAFE_FOLDER_ID.test(id)) throw new Error(`Identifiant invalide pour un dossier ${folderOf} : ${JSON.stringify(id)}`);
  return id;
}

/** The meeting's report folder, relative to the account folder, ending in "/". */
export function meetingReportFolder(projectId: string, meetingId: string): string {
  return `reports/projects/${checkedFolderId(projectId)}/meetings/${checkedFolderId(meetingId)}/`;
}
