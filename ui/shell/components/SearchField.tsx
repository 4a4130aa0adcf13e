export interface SearchFieldProps {
  value: string;
  /** Called on every edit with the whole text as typed; the page filters. */
  onChange(value: string): void;
  placeholder?: string;
  /** The field's name for screen readers. */
  label?: string;
  disabled?: boolean;
}

/** A text filter for lists. */
export function SearchField({ value, onChange, placeholder = "Rechercher…", label = "Rechercher", disabled = false }: SearchFieldProps) {
  return (
    <label className="cv-search-field">
      <span className="sr-only">{label}</span>
      <input type="search" value={value} placeholder={placeholder} disabled={disabled} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
