import type { Company } from "../../data/repositories/companiesRepository";
import type { ConvocationStatus, MeetingAttendee } from "../../data/repositories/meetingRecords";
import { AttendanceSection, ChipChoices, ThisMeetingChoices, type ChipOption } from "./AttendanceChoices";
import { choiceOf, pressCurrentConvocation, pressPresence, toggleNextConvocation, type AttendanceChoice } from "./attendanceRules";

export interface AttendanceCardProps {
  company: Company;
  /** The company's row; none until the page has created it. */
  attendee: MeetingAttendee | undefined;
  /** This company is being saved. */
  busy: boolean;
  /** Some company is being saved: every chip is disabled. */
  locked: boolean;
  onDetail(): void;
  onChoice(choice: AttendanceChoice): void;
}

/** The quick chips of the next meeting; pressing the selected one goes back to "Sans précision". */
const NEXT_QUICK_CHIPS: ReadonlyArray<ChipOption<ConvocationStatus>> = [
  { value: "summoned", label: "Convoqué prochaine", tone: "success" },
  { value: "not_summoned", label: "Non convoqué", tone: "muted" },
];

/** The first letter of the trimmed name in upper case, "?" when empty. */
export function companyInitial(name: string): string {
  const first = [...name.trim()][0];
  return first ? first.toUpperCase() : "?";
}

function contactHint(company: Company): string {
  return company.contactName?.trim() || company.email?.trim() || "Contact non renseigné";
}

/** One company's attendance: who it is, and quick chips that save at once. */
export function AttendanceCard({ company, attendee, busy, locked, onDetail, onChoice }: AttendanceCardProps) {
  const choice = attendee ? choiceOf(attendee) : null;
  return (
    <article className={busy ? "cv-attendance-card cv-attendance-card--busy" : "cv-attendance-card"} aria-label={company.name} aria-busy={busy}>
      <div className="cv-attendance-card__header">
        <span className="cv-attendance-card__avatar" aria-hidden="true">
          {companyInitial(company.name)}
        </span>
        <div className="cv-attendance-card__info">
          <div className="cv-attendance-card__name">{company.name}</div>
          <div className="cv-hint">{contactHint(company)}</div>
        </div>
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" disabled={!attendee || busy} onClick={() => onDetail()}>
          Détail
        </button>
      </div>
      {choice === null ? (
        <div className="cv-empty-inline">Synchronisation…</div>
      ) : (
        <>
          <ThisMeetingChoices
            choice={choice}
            disabled={locked}
            onConvocation={(pressed) => onChoice(pressCurrentConvocation(choice, pressed))}
            onPresence={(pressed) => onChoice(pressPresence(choice, pressed))}
          />
          <AttendanceSection title="Prochaine réunion">
            <ChipChoices
              label="Convocation à la prochaine réunion"
              options={NEXT_QUICK_CHIPS}
              selected={choice.nextConvocation}
              disabled={locked}
              onPress={(pressed) => onChoice(toggleNextConvocation(choice, pressed))}
            />
            {choice.nextConvocation === null ? <div className="cv-attendance-next-hint">Sans précision</div> : null}
          </AttendanceSection>
        </>
      )}
    </article>
  );
}
