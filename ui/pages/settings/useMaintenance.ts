// The maintenance card's two operations: the diagnostic copy and the local
// cache cleanup. One runs at a time.

import { useRef, useState } from "react";

import { errorMessageOr } from "../../shell/api/apiErrors";
import { clearLocalCache } from "../../settings/localCache";
import { copyDiagnosticReport, type DiagnosticReportInput } from "../../settings/diagnosticReport";

export type MaintenanceOperation = "diag" | "cache";

export function useMaintenance() {
  const [operation, setOperation] = useState<MaintenanceOperation | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const run = async (kind: MaintenanceOperation, work: () => Promise<string>, fallback: string) => {
    if (running.current) return;
    running.current = true;
    setOperation(kind);
    setMessage(null);
    setError(null);
    try {
      setMessage(await work());
    } catch (failure) {
      setError(errorMessageOr(failure, fallback));
    } finally {
      running.current = false;
      setOperation(null);
    }
  };

  const copyDiagnostic = (input: DiagnosticReportInput) =>
    run(
      "diag",
      async () => {
        await copyDiagnosticReport(input);
        return "Rapport de diagnostic copié dans le presse-papiers.";
      },
      "Export diagnostic impossible.",
    );

  const cleanCache = (userId: string | number | null) =>
    run(
      "cache",
      async () => {
        const result = await clearLocalCache(userId);
        return `Cache nettoyé : ${result.cacheEntriesRemoved} entrée(s) cache, ${result.draftKeysRemoved} brouillon(s) local(aux).`;
      },
      "Nettoyage impossible.",
    );

  return { operation, message, error, copyDiagnostic, cleanCache };
}
