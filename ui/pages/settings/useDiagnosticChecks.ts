// The three checks of the diagnostic page, started together when the page
// opens and again when the API address or the signed-in user changes; the
// results of an overtaken run, or of one that ends after the page closed,
// are dropped. The repair of the local database schema.

import { useCallback, useEffect, useRef, useState } from "react";

import { checkLocalDb, repairLocalDbSchema, type LocalDbCheckResult } from "../../data/account/localDbCheck";
import { apiClient, errorMessage } from "../../shell/api/apiClient";
import { httpFetch } from "../../shell/api/transport";
import type { AuthUser } from "../../shell/auth/authService";
import { healthText, versionText } from "../../settings/diagnosticReport";

export type CheckState = "idle" | "loading" | "ok" | "error";

export interface DiagnosticChecks {
  health: CheckState;
  healthText: string;
  apiVersion: string;
  database: CheckState;
  databaseDetail: string;
  meOrganization: string;
  statusOrganization: string;
  forceRelogin: "oui" | "non" | "—";
  accountError: string | null;
}

const INITIAL: DiagnosticChecks = {
  health: "idle",
  healthText: "—",
  apiVersion: "—",
  database: "idle",
  databaseDetail: "—",
  meOrganization: "—",
  statusOrganization: "—",
  forceRelogin: "—",
  accountError: null,
};

const NETWORK_FAILURE = "Erreur réseau";

/** A plain GET; a request that gets no answer (no connection, time-out) fails with "Erreur réseau". */
async function plainGet(url: string) {
  try {
    return await httpFetch(url, { method: "GET", headers: { Accept: "application/json" } });
  } catch {
    throw new Error(NETWORK_FAILURE);
  }
}

/** An organisation id in decimal, the word "null" when absent. */
function organizationText(value: unknown): string {
  return value === null || value === undefined ? "null" : String(value);
}

/** Health, shown as soon as it answers, then version; throws "health HTTP <status>" for a refused health answer. */
async function checkApi(baseUrl: string, onHealth: (text: string) => void): Promise<string> {
  const health = await plainGet(`${baseUrl}/api/health`);
  if (!health.ok) throw new Error(`health HTTP ${health.status}`);
  onHealth(healthText(await health.json()));
  const version = await plainGet(`${baseUrl}/api/version`);
  return version.ok ? versionText(await version.json()) : "—";
}

function failureText(error: unknown): string {
  return error instanceof Error && error.message.trim() !== "" ? error.message : NETWORK_FAILURE;
}

export function useDiagnosticChecks(baseUrl: string, user: AuthUser | null) {
  const [checks, setChecks] = useState<DiagnosticChecks>(INITIAL);
  const [repairing, setRepairing] = useState(false);
  const [repairMessage, setRepairMessage] = useState<string | null>(null);
  const run = useRef(0);
  const userId = user?.id ?? null;

  useEffect(() => {
    const current = ++run.current;
    const apply = (patch: Partial<DiagnosticChecks>) => {
      if (run.current === current) setChecks((previous) => ({ ...previous, ...patch }));
    };
    apply({ health: "loading" });
    checkApi(baseUrl, (text) => apply({ health: "ok", healthText: text })).then(
      (apiVersion) => apply({ apiVersion }),
      (error) => apply({ health: "error", healthText: failureText(error) }),
    );
    checkLocalDb({ autoRepair: true }).then((result) => apply({ database: result.ok ? "ok" : "error", databaseDetail: result.detail }));
    if (userId === null) {
      apply({ meOrganization: "—", statusOrganization: "—", forceRelogin: "—", accountError: null });
    } else {
      Promise.all([apiClient.get<Record<string, unknown> | null>("/api/me"), apiClient.get<Record<string, unknown> | null>("/api/sync/status")]).then(
        ([me, status]) =>
          apply({
            meOrganization: organizationText(me?.organization_id),
            statusOrganization: organizationText(status?.organizationId),
            forceRelogin: status?.forceRelogin === true ? "oui" : "non",
            accountError: null,
          }),
        (error) => apply({ meOrganization: "—", statusOrganization: "—", forceRelogin: "—", accountError: errorMessage(error) }),
      );
    }
    return () => {
      run.current += 1;
    };
  }, [baseUrl, userId]);

  const repair = useCallback(async () => {
    if (repairing) return;
    setRepairing(true);
    setRepairMessage(null);
    try {
      const result: LocalDbCheckResult = await repairLocalDbSchema();
      setChecks((previous) => ({ ...previous, database: result.ok ? "ok" : "error", databaseDetail: result.detail }));
      setRepairMessage(result.ok ? "Schéma SQLite réparé. Vous pouvez relancer la synchronisation." : `Échec : ${result.detail}`);
    } catch (error) {
      setRepairMessage(`Échec : ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      setRepairing(false);
    }
  }, [repairing]);

  return { checks, repairing, repairMessage, repair };
}
