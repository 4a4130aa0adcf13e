import { useBroughtIntoView } from "../shell/components/useBroughtIntoView";

/** The error line of a form or a section, announced to screen readers and brought into view; nothing without a message. */
export function FormError({ message }: { message: string | null | undefined }) {
  const line = useBroughtIntoView<HTMLDivElement>(message);
  if (!message) return null;
  return (
    <div ref={line} className="cv-form__error" role="alert">
      {message}
    </div>
  );
}
