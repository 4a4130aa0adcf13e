// Whether the sign-in form is on the page, for work that must wait until it
// is drawn rather than compete with drawing it (the code fetched ahead for
// after the sign-in). The sign-in page reports its form; the shell imports
// nothing of who listens.

let formsShown = 0;
const listeners = new Set<() => void>();

/**
 * Reports the sign-in form rendered; gives the function to call when it
 * goes. Listeners waiting for it are called now, once.
 */
export function reportSignInFormShown(): () => void {
  ++formsShown;
  const waiting = [...listeners];
  listeners.clear();
  for (const listener of waiting) listener();
  return () => {
    --formsShown;
  };
}

/**
 * Calls `listener` once the sign-in form is on the page: at once when it is,
 * else when it is next reported. Gives the function that cancels the wait.
 */
export function whenSignInFormShown(listener: () => void): () => void {
  if (formsShown > 0) {
    listener();
    return () => undefined;
  }
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
