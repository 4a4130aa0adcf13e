// A chip that chooses one option, or ticks one, shown active while chosen.
import type { ReactNode } from "react";

export function ChoiceChip({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className={`cv-chip${active ? " cv-chip--active" : ""}`} aria-pressed={active} onClick={onClick}>
      {children}
    </button>
  );
}
