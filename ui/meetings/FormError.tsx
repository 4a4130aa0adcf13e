/** The error line of a form or a section, announced to screen readers; nothing without a message. */
export function FormError({ message }: { message: string | null | undefined }) {
  if (!message) return null;
  return (
    <div className="cv-form__error" role="alert">
      {message}
    </div>
  );
}
