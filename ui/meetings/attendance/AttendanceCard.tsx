import type { Company } from "../../data/repositories/companiesRepository";
import type { MeetingAttendee } from "../../data/repositories/meetingRecords";
import { AttendanceSection, ChipGroup, ThisMeetingChoices } from "./AttendanceChoices";
import { choiceOf, pressCurrentConvocation, pressPresence, toggleNextConvocation, type AttendanceChoice } from "./attendanceRules";
import { SelectableChip } from "./SelectableChip";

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
            <ChipGroup label="Convocation à la prochaine réunion">
              <SelectableChip
                label="Convoqué prochaine"
                selected={choice.nextConvocation === "summoned"}
                selectedTone="success"
                disabled={locked}
                onPress={() => onChoice(toggleNextConvocation(choice, "summoned"))}
              />
              <SelectableChip
                label="Non convoqué"
                selected={choice.nextConvocation === "not_summoned"}
                selectedTone="muted"
                disabled={locked}
                onPress={() => onChoice(toggleNextConvocation(choice, "not_summoned"))}
              />
            </ChipGroup>
            {choice.nextConvocation === null ? <div className="cv-attendance-next-hint">Sans précision</div> : null}
          </AttendanceSection>
        </>
      )}
    </article>
  );
}
