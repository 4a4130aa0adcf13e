import { useBroughtIntoView } from "../shell/components/useBroughtIntoView";

/**
 * The error line of a form or a section, announced to screen readers; nothing
 * without a message. With `bringIntoView`, each new message is scrolled into view.
 */
export function FormError({ message, bringIntoView = false }: { message: string | null | undefined; bringIntoView?: boolean }) {
  const line = useBroughtIntoView<HTMLDivElement>(message, bringIntoView);
  if (!message) return null;
  return (
    <div ref={line} className="cv-form__error" role="alert">
      {message}
    </div>
  );
}
