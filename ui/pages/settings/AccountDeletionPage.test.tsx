// The account deletion page against the fake cloud's deletion routes.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { authService } from "../../shell/auth/authService";
import { useSyncTestEnv } from "../../sync/testing/syncTestEnv";
import { AccountDeletionPage } from "./AccountDeletionPage";
import { renderPage } from "./settingsTestKit";

const env = useSyncTestEnv();
afterEach(() => cleanup());

const SCHEDULED = "2026-12-21T10:00:00.000Z";

async function signInWithDeletion(deletion: Record<string, unknown> | null) {
  await env.cloud.control.seedAccount({ email: "jeanne@x.fr", password: "mot-de-passe-1", deletion } as never);
  await authService.login({ email: "jeanne@x.fr", password: "mot-de-passe-1" });
}

async function openPage() {
  renderPage(<AccountDeletionPage />);
  await screen.findByRole("heading", { name: "Supprimer mon compte", level: 1 });
}

const button = (name: string) => screen.queryByRole<HTMLButtonElement>("button", { name });
const warning = () => document.querySelector(".cv-card--warn");

describe("AccountDeletionPage", () => {
  it("without a request offers the request and the way back; cancelling the dialog sends nothing", async () => {
    await openPage();
    expect(screen.getByText("La suppression concerne les données hébergées sur 127.0.0.1 : compte, organisation, usage IA, données cloud et fichiers médias.")).toBeTruthy();
    const link = screen.getByRole("link", { name: "Procédure détaillée (site web)" });
    expect([link.getAttribute("href"), link.getAttribute("target"), link.getAttribute("rel")]).toEqual(["http://127.0.0.1:8000/legal/suppression-compte", "_blank", "noreferrer"]);
    expect(screen.getByRole("link", { name: "Retour" }).getAttribute("href")).toBe("/settings");
    expect(screen.getByRole("link", { name: "← Paramètres" }).getAttribute("href")).toBe("/settings");
    expect(button("Annuler la suppression")).toBeNull();
    expect(warning()).toBeNull();

    fireEvent.click(button("Demander la suppression")!);
    const dialog = screen.getByRole("dialog", { name: "Supprimer mon compte" });
    expect(within(dialog).getByText("Les données serveur seront supprimées après 7 jours. Les données locales sur cet ordinateur ne seront pas effacées automatiquement.")).toBeTruthy();
    await env.cloud.control.clearRequests();
    fireEvent.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await env.cloud.control.requests()).toEqual([]);
  });

  it("requests the deletion, shows the purge date, then withdraws it", async () => {
    await openPage();
    fireEvent.click(button("Demander la suppression")!);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirmer la demande" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const account = (await env.cloud.control.accounts()).find((a) => a.email === "demo@corvalinde.test")!;
    const scheduled = new Date(String((account as { deletion: { scheduled_for: string } }).deletion.scheduled_for));
    const short = scheduled.toLocaleDateString("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric" });
    expect(await screen.findByText(`Purge planifiée après le ${short}.`)).toBeTruthy();
    expect(warning()?.textContent).toBe(`Suppression planifiée après le ${scheduled.toLocaleDateString("fr-FR", { day: "numeric", month: "long", year: "numeric" })}.`);

    fireEvent.click(button("Annuler la suppression")!);
    expect(await screen.findByText("La demande de suppression a été annulée.")).toBeTruthy();
    expect(button("Demander la suppression")).toBeTruthy();
    expect(warning()).toBeNull();
    expect((await env.cloud.control.accounts()).find((a) => a.email === "demo@corvalinde.test")).toMatchObject({ deletion: { status: "cancelled" } });
  });

  it("shows a pending request planned for 21 December 2026 in long form", async () => {
    await signInWithDeletion({ status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: SCHEDULED });
    await openPage();
    expect(warning()?.textContent).toBe("Suppression planifiée après le 21 décembre 2026.");
    expect(button("Annuler la suppression")).toBeTruthy();
    expect(button("Demander la suppression")).toBeNull();
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ["a pending request without a date: the withdrawal without a warning", { status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: null }, true],
    ["a withdrawn request: no pending request", { status: "cancelled", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: SCHEDULED }, false],
    // A date the cloud sent that is not one counts as absent.
    ["a pending request whose date is not a date", { status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: "bientôt" }, true],
  ])("%s", async (_name, deletion, pending) => {
    await signInWithDeletion(deletion);
    await openPage();
    expect(warning()).toBeNull();
    expect(button("Annuler la suppression") !== null).toBe(pending);
    expect(button("Demander la suppression") !== null).toBe(!pending);
  });

  it("says 'Demande enregistrée.' for an answer without a date, and 'Purge planifiée après le 21/12/2026.' with one", async () => {
    await openPage();
    await env.cloud.control.addFault({ kind: "status", path: "/api/me", method: "DELETE", status: 200, body: { status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: null } });
    fireEvent.click(button("Demander la suppression")!);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirmer la demande" }));
    expect(await screen.findByText("Demande enregistrée.")).toBeTruthy();
    expect(warning()).toBeNull();
    cleanup();

    await env.cloud.control.addFault({ kind: "status", path: "/api/me/deletion", status: 200, body: { deletion: null } });
    await env.cloud.control.addFault({ kind: "status", path: "/api/me", method: "DELETE", status: 200, body: { status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: SCHEDULED } });
    await openPage();
    fireEvent.click(button("Demander la suppression")!);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirmer la demande" }));
    expect(await screen.findByText("Purge planifiée après le 21/12/2026.")).toBeTruthy();
    expect(warning()?.textContent).toBe("Suppression planifiée après le 21 décembre 2026.");
  });

  it("takes an answer whose date is not a date as one without a date", async () => {
    await openPage();
    await env.cloud.control.addFault({ kind: "status", path: "/api/me", method: "DELETE", status: 200, body: { status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: "2026-13-45" } });
    fireEvent.click(button("Demander la suppression")!);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirmer la demande" }));
    expect(await screen.findByText("Demande enregistrée.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(warning()).toBeNull();
    expect(button("Annuler la suppression")).toBeTruthy();
  });

  it("shows each operation's fixed text when the cloud refuses, keeping the state", async () => {
    await env.cloud.control.addFault({ kind: "status", path: "/api/me/deletion", status: 500 });
    await openPage();
    expect(screen.getByRole("alert").textContent).toBe("Chargement impossible.");
    expect(button("Demander la suppression")).toBeTruthy();

    await env.cloud.control.addFault({ kind: "status", path: "/api/me", method: "DELETE", status: 500 });
    fireEvent.click(button("Demander la suppression")!);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirmer la demande" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Impossible d'envoyer la demande."));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(button("Demander la suppression")).toBeTruthy();
    cleanup();

    await signInWithDeletion({ status: "pending", requested_at: "2026-12-14T10:00:00.000Z", scheduled_for: SCHEDULED });
    await openPage();
    await env.cloud.control.addFault({ kind: "status", path: "/api/me/deletion/cancel", status: 500 });
    fireEvent.click(button("Annuler la suppression")!);
    expect(button("Annulation…")!.disabled).toBe(true);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Impossible d'annuler."));
    expect(warning()?.textContent).toBe("Suppression planifiée après le 21 décembre 2026.");
  });
});
