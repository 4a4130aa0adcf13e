import { TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";

/** The centred card of the error screens: icon, heading, explanation, detail and actions. */
export function StateScreen({ title, message, detail, actions }: { title: string; message: string; detail: string; actions: ReactNode }) {
  return (
    <div className="cv-state-screen">
      <div className="cv-card cv-state-card">
        <TriangleAlert size={32} strokeWidth={2} aria-hidden="true" />
        <h2>{title}</h2>
        <p>{message}</p>
        <p className="cv-state-detail">{detail}</p>
        <div className="cv-state-actions">{actions}</div>
      </div>
    </div>
  );
}
