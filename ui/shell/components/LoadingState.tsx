import { LoaderCircle } from "lucide-react";

export interface LoadingStateProps {
  label?: string;
  /** Inside a page section (240px high, icon above text) rather than a whole screen. */
  inline?: boolean;
}

/** A busy indicator announced politely to screen readers. */
export function LoadingState({ label = "Chargement…", inline = false }: LoadingStateProps) {
  return (
    <div className={inline ? "cv-state-screen cv-state-screen--inline" : "cv-state-screen"} role="status" aria-live="polite">
      <LoaderCircle className="cv-spinner" size={28} strokeWidth={2} aria-hidden="true" />
      <span>{label}</span>
    </div>
  );
}
