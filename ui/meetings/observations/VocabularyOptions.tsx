/** One option of a select per entry of a vocabulary list (statuses, priorities). */
export function VocabularyOptions({ options }: { options: ReadonlyArray<{ value: string; label: string }> }) {
  return options.map(({ value, label }) => (
    <option key={value} value={value}>
      {label}
    </option>
  ));
}
