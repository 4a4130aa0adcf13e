// The diagnostic page's checks against the fake cloud and a real account
// database.
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { unbindAccountDb } from "../../data/account/accountDb";
import { checkLocalDb } from "../../data/account/localDbCheck";
import { authService } from "../../shell/auth/authService";
import { useSyncTestEnv } from "../../sync/testing/syncTestEnv";
import { DiagnosticPage } from "./DiagnosticPage";
import { definition, PAGE_USER, renderPage, snapshotWith } from "./settingsTestKit";

// The check answers as the real one unless a test stages a failure for one call.
vi.mock("../../data/account/localDbCheck", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../data/account/localDbCheck")>();
  return { ...real, checkLocalDb: vi.fn(real.checkLocalDb) };
});

const env = useSyncTestEnv();
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const row = (term: string) => definition(document.body, term);

async function openPage(stage: Parameters<typeof renderPage>[1] = {}) {
  renderPage(<DiagnosticPage />, stage);
  await screen.findByRole("heading", { name: "Diagnostic de configuration" });
  await waitFor(() => expect(row("GET /api/health")).not.toMatch(/^…/));
  await waitFor(() => expect(row("SQLite locale")).not.toMatch(/^…/));
}

describe("DiagnosticPage", () => {
  it("shows every row of a signed-in account whose checks pass", async () => {
    await openPage({ snapshot: snapshotWith({ lastSyncAt: "2026-12-16T17:45:09.000Z", pendingCount: 0 }) });
    await waitFor(() => expect(row("GET /api/me → organization_id")).toBe("1"));
    expect(row("Version application")).toBe("1.0.12");
    expect(row("Hôte bureau Linux (WebKitGTK)")).toBe("oui");
    expect(row("URL API configurée")).toBe("http://127.0.0.1:8000");
    expect(row("Client plateforme")).toBe("desktop (X-Client-Platform — Phase 2)");
    expect(row("Compte API (email)")).toBe("demo@corvalinde.test");
    expect(row("Compte SQLite lié")).toBe("u7");
    await waitFor(() => expect(row("Dossier stockage compte")).toBe(env.repo.root));
    expect(row("Dernière sync OK")).toBe(new Date("2026-12-16T17:45:09.000Z").toLocaleString("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" }).replace(",", ""));
    expect(row("File d'attente sync")).toBe("0");
    expect(row("Erreur sync locale")).toBe("—");
    expect(row("Organisation API")).toBe("OK #1 (owner)");
    expect(row("GET /api/sync/status → organizationId")).toBe("1");
    expect(row("GET /api/sync/status → forceRelogin")).toBe("non");
    expect(row("SQLite locale")).toBe("OK accounts/u7/corvalinde-desktop-u7.db");
    expect(row("GET /api/health")).toBe("OK ok");
    await waitFor(() => expect(row("GET /api/version")).toBe("1.0.12"));
    expect(screen.queryByText("Vérification compte authentifié")).toBeNull();
    expect(screen.queryByRole("button", { name: "Réparer le schéma SQLite" })).toBeNull();
    expect(Array.from(document.querySelectorAll("dt")).map((dt) => dt.textContent)).toEqual([
      "Version application",
      "Hôte bureau Linux (WebKitGTK)",
      "URL API configurée",
      "Client plateforme",
      "Compte API (email)",
      "Compte SQLite lié",
      "Dossier stockage compte",
      "Dernière sync OK",
      "File d'attente sync",
      "Erreur sync locale",
      "Organisation API",
      "GET /api/me → organization_id",
      "GET /api/sync/status → organizationId",
      "GET /api/sync/status → forceRelogin",
      "SQLite locale",
      "GET /api/health",
      "GET /api/version",
      "URL de base de l'API (réglage de construction)",
    ]);
  });

  it("shows the health as soon as it answers, while the version request still waits", async () => {
    await env.cloud.control.addFault({ kind: "delay", path: "/api/version", delayMs: 2000 });
    renderPage(<DiagnosticPage />);
    await waitFor(() => expect(row("GET /api/health")).toBe("OK ok"));
    expect(row("GET /api/version")).toBe("—");
    await waitFor(() => expect(row("GET /api/version")).toBe("1.0.12"));
    expect(row("GET /api/health")).toBe("OK ok");
  });

  it("repairs a failed database check: the badge turns to OK, the button goes and the note stays", async () => {
    vi.mocked(checkLocalDb).mockResolvedValueOnce({ ok: false, detail: "Schéma sync incomplet" });
    await openPage();
    expect(row("SQLite locale")).toMatch(/^Erreur Schéma sync incomplet/);
    fireEvent.click(screen.getByRole("button", { name: "Réparer le schéma SQLite" }));
    const note = await screen.findByText("Schéma SQLite réparé. Vous pouvez relancer la synchronisation.");
    expect(note.className).toBe("cv-empty-inline");
    expect(row("SQLite locale")).toMatch(/^OK accounts\/u7\/corvalinde-desktop-u7\.db/);
    expect(screen.queryByRole("button", { name: "Réparer le schéma SQLite" })).toBeNull();
  });

  it.each<[string, () => Promise<unknown>, string, string, string[]]>([
    ["health answering 500: no version request", () => env.cloud.control.addFault({ kind: "status", path: "/api/health", status: 500 }), "Erreur health HTTP 500", "—", ["/api/health"]],
    ["API unreachable", () => env.cloud.control.addFault({ kind: "drop", path: "/api/health" }), "Erreur Erreur réseau", "—", ["/api/health"]],
    ["health without status", () => env.cloud.control.setPublic({ health: {}, version: { api: "v2" } }), "OK ok", "v2", ["/api/health", "/api/version"]],
  ])("%s", async (_name, arrange, health, version, paths) => {
    await arrange();
    await openPage();
    expect(row("GET /api/health")).toBe(health);
    await waitFor(() => expect(row("GET /api/version")).toBe(version));
    const sent = (await env.cloud.control.requests()).map((r) => r.path).filter((p) => p === "/api/health" || p === "/api/version");
    expect(sent).toEqual(paths);
  });

  it("shows a missing organisation, and a forced re-login in the error style", async () => {
    await env.cloud.control.seedAccount({ email: "solo@x.fr", password: "mot-de-passe-1", organization_id: null } as never);
    await authService.login({ email: "solo@x.fr", password: "mot-de-passe-1" });
    await env.cloud.control.setSyncStatus({ forceRelogin: true });
    await openPage({ user: { ...PAGE_USER, organization_id: null } });
    await waitFor(() => expect(row("GET /api/me → organization_id")).toBe("null"));
    expect(row("GET /api/sync/status → organizationId")).toBe("null");
    expect(row("Organisation API")).toBe(
      "Absente — synchronisation cloud impossible tant que le compte n'est pas rattaché à une organisation (inscription complète ou invitation équipe).",
    );
    const relogin = screen.getByText("oui — déconnectez-vous puis reconnectez-vous");
    expect(relogin.className).toBe("cv-form__error");
  });

  it("shows '—' and the reason when the sign-in has expired during the account check", async () => {
    await env.cloud.control.endSessions();
    await env.cloud.control.expireAccess();
    await openPage();
    await waitFor(() => expect(row("Vérification compte authentifié")).toBe("Session expirée. Reconnectez-vous."));
    expect([row("GET /api/me → organization_id"), row("GET /api/sync/status → organizationId"), row("GET /api/sync/status → forceRelogin")]).toEqual(["—", "—", "—"]);
  });

  it("with nobody signed in: dashes, no account request, and the database check's reason", async () => {
    await unbindAccountDb();
    await openPage({ user: null, snapshot: null });
    expect(row("Compte API (email)")).toBe("—");
    expect(row("Compte SQLite lié")).toBe("— (non lié)");
    expect(row("Organisation API")).toBe("—");
    expect(row("File d'attente sync")).toBe("—");
    expect(row("SQLite locale")).toBe("Erreur Aucun compte lié à la base locale");
    expect(screen.queryByRole("button", { name: "Réparer le schéma SQLite" })).toBeNull();
    const sent = (await env.cloud.control.requests()).map((r) => r.path);
    expect(sent).not.toContain("/api/me");
  });

  it("offers the repair while the database check fails for a signed-in user, and shows a failed repair in the error style", async () => {
    await unbindAccountDb();
    await openPage();
    expect(row("Compte SQLite lié")).toBe("u7 (non lié)");
    fireEvent.click(screen.getByRole("button", { name: "Réparer le schéma SQLite" }));
    const failure = await screen.findByText("Échec : Aucun compte lié à la base locale");
    expect(failure.className).toBe("cv-form__error");
    expect(screen.getByRole("button", { name: "Réparer le schéma SQLite" })).toBeTruthy();
  });

  it("copies the report and says so; a refused copy shows its message", async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await openPage();
    fireEvent.click(screen.getByRole("button", { name: "Copier le rapport de diagnostic" }));
    expect(await screen.findByText("Rapport copié dans le presse-papiers.")).toBeTruthy();
    expect(writeText.mock.calls[0][0]).toContain("Utilisateur SQLite: u7\n");
    writeText.mockRejectedValueOnce(new Error("Refusé par la vue"));
    fireEvent.click(screen.getByRole("button", { name: "Copier le rapport de diagnostic" }));
    expect(await screen.findByText("Refusé par la vue")).toBeTruthy();
  });
});
