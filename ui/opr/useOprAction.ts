// The one busy flag and error line of an inspection panel: an action asked
// while another runs is ignored; a failure shows its message or the
// panel's fall-back.

import { useCallback, useRef, useState } from "react";

import { errorMessageOr } from "../shell/api/apiErrors";

export interface OprAction {
  busy: boolean;
  error: string | null;
  /** Runs the action unless one is running; gives true when it succeeded. */
  run(action: () => Promise<unknown>, fallback: string): Promise<boolean>;
}

export function useOprAction(): OprAction {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async (action: () => Promise<unknown>, fallback: string) => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await action();
      return true;
    } catch (failure) {
      setError(errorMessageOr(failure, fallback));
      return false;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, error, run };
}
