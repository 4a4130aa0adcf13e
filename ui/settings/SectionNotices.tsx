// The message and error lines under a card's controls.

export function SectionNotices({ message, error, messageOnlyWithoutError = false }: { message: string | null; error: string | null; messageOnlyWithoutError?: boolean }) {
  const showMessage = message !== null && !(messageOnlyWithoutError && error !== null);
  return (
    <>
      {showMessage ? <p className="cv-hint">{message}</p> : null}
      {error !== null ? (
        <p className="cv-form__error" role="alert">
          {error}
        </p>
      ) : null}
    </>
  );
}

/** A check box with its label after a blank. */
export function SettingCheckbox({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled: boolean; onChange(checked: boolean): void }) {
  return (
    <label className="cv-checkbox">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} /> {label}
    </label>
  );
}
