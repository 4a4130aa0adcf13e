import { useId, type ReactNode } from "react";

export interface MeetingSectionProps {
  title: string;
  hint: string;
  open: boolean;
  onToggle(): void;
  children: ReactNode;
}

/** A folding section of the meeting page; folded, its content stays mounted and is only hidden. */
export function MeetingSection({ title, hint, open, onToggle, children }: MeetingSectionProps) {
  const contentId = useId();
  return (
    <section className="cv-section">
      <h2 className="cv-section__title">
        <button type="button" className="cv-accordion__toggle" aria-expanded={open} aria-controls={contentId} onClick={() => onToggle()}>
          <strong>{title}</strong>
          <span className="cv-hint">{hint}</span>
          <span className="cv-accordion__chevron" aria-hidden="true">
            {open ? "▾" : "▸"}
          </span>
        </button>
      </h2>
      <div id={contentId} className="cv-accordion__content" hidden={!open}>
        {children}
      </div>
    </section>
  );
}
