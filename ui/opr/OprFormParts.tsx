// The pieces that the inspection forms share: a labelled choice among the
// entries of a label table, and a titled form whose submit stays on the page.

import type { ReactNode } from "react";

/** The [value, label] pairs of a label table, in its order. */
export function labelEntries<K extends string>(labels: Readonly<Record<K, string>>): [K, string][] {
  return Object.entries(labels) as [K, string][];
}

export interface OprChoiceProps<T extends string> {
  label: string;
  value: T | "";
  options: readonly (readonly [T, string])[];
  onChange(value: T | ""): void;
  /** A first option with the empty value, shown with this text. */
  emptyLabel?: string;
  disabled?: boolean;
}

export function OprChoice<T extends string>({ label, value, options, onChange, emptyLabel, disabled }: OprChoiceProps<T>) {
  return (
    <label className="cv-field">
      {label}
      <select value={value} disabled={disabled} onChange={(event) => onChange(event.target.value as T | "")}>
        {emptyLabel !== undefined ? <option value="">{emptyLabel}</option> : null}
        {options.map(([key, text]) => (
          <option key={key} value={key}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

/** A form named and headed by its title; submitting runs `onSave` and never reloads the page. */
export function OprTitledForm({ title, className = "cv-form", onSave, children }: { title: string; className?: string; onSave(): void; children: ReactNode }) {
  return (
    <form
      className={className}
      aria-label={title}
      onSubmit={(event) => {
        event.preventDefault();
        onSave();
      }}
    >
      <h3>{title}</h3>
      {children}
    </form>
  );
}
