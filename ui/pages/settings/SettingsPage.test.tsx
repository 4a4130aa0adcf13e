// The settings page against the fake cloud (quota, team, invitation, storage)
// on a real account database.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";

import { useSyncTestEnv } from "../../sync/testing/syncTestEnv";
import { definition, PAGE_USER, renderPage, snapshotWith } from "./settingsTestKit";
import { SettingsPage } from "./SettingsPage";

const env = useSyncTestEnv();
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const card = (title: string) => screen.getByRole("heading", { name: title, level: 2 }).closest("section")!;
const requestPaths = async () => (await env.cloud.control.requests()).map((r) => `${r.method} ${r.path}`);

async function openPage(stage: Parameters<typeof renderPage>[1] = {}) {
  const page = renderPage(<SettingsPage />, stage);
  await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
  return page;
}

describe("SettingsPage", () => {
  it("shows the account, the quota and the team as the cloud gives them", async () => {
    await env.cloud.control.setUsage({ members: [{ id: 9, full_name: "", email: "paul@x.fr", role: "superviseur", status: "invited" }] });
    await env.cloud.control.setAiUsage({ monthlyLimit: 100, usedActions: 3 });
    await openPage();
    expect(screen.getAllByRole("heading", { level: 2 }).map((heading) => heading.textContent)).toEqual([
      "Compte",
      "Synchronisation",
      "Quota IA (mois en cours)",
      "Équipe",
      "Intelligence artificielle",
      "Rapport PDF / Word",
      "Email",
      "Export / sauvegarde",
      "Stockage",
      "Application",
      "Maintenance et diagnostic",
      "Session",
    ]);
    const maintenanceLink = within(card("Maintenance et diagnostic")).getByRole("link", { name: "Diagnostic" });
    expect([maintenanceLink.getAttribute("href"), maintenanceLink.parentElement?.textContent]).toEqual(["/diagnostic", "Export sans données chantier ni secrets. Page détaillée : Diagnostic."]);
    const account = card("Compte");
    expect(["Nom", "Email", "Organisation", "Rôle", "Email vérifié"].map((term) => definition(account, term))).toEqual(["Camille Demo", "demo@corvalinde.test", "#1", "Propriétaire", "Oui"]);
    expect(within(account).getByRole("link", { name: "Supprimer mon compte" }).getAttribute("href")).toBe("/settings/account-deletion");
    const quota = card("Quota IA (mois en cours)");
    expect(["Période", "Utilisé", "Restant"].map((term) => definition(quota, term))).toEqual(["2026-12", "3 / 100", "97"]);
    const rows = within(card("Équipe")).getAllByRole("row").map((row) => Array.from(row.children).map((cell) => cell.textContent));
    expect(rows).toEqual([
      ["Nom", "Email", "Rôle", "Statut"],
      ["Camille Demo", "demo@corvalinde.test", "Propriétaire", "active"],
      ["—", "paul@x.fr", "—", "invited"],
    ]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["an unlimited quota", { period: "2026-12", usedActions: 12, monthlyLimit: 0, unlimited: true, remaining: 0 }, "12 (illimité)"],
    ["a limited quota without remaining", { period: "2026-12", usedActions: 5, monthlyLimit: 50, unlimited: false, remaining: null }, "5 / 50"],
  ])("shows %s without a 'Restant' row", async (_name, usage, used) => {
    await env.cloud.control.setUsage({ usage });
    await openPage();
    const quota = card("Quota IA (mois en cours)");
    expect(definition(quota, "Utilisé")).toBe(used);
    expect(within(quota).queryByText("Restant")).toBeNull();
  });

  it("reads a user without organisation, names or known role, and still asks for the quota and the team", async () => {
    await openPage({ user: { ...PAGE_USER, organization_id: null, first_name: "", last_name: null, role: "chef", email_verified: false } });
    const account = card("Compte");
    expect(["Nom", "Organisation", "Rôle", "Email vérifié"].map((term) => definition(account, term))).toEqual(["—", "Aucune — contactez le support ou complétez l'inscription sur le site", "—", "Non"]);
    expect(await requestPaths()).toEqual(expect.arrayContaining(["GET /api/usage", "GET /api/team"]));
  });

  it("shows only the error card when the member list fails, and 'Quota indisponible.' for an empty quota answer", async () => {
    await env.cloud.control.addFault({ kind: "status", path: "/api/team", status: 500 });
    await openPage();
    expect(screen.getByRole("alert").textContent).toBe("Panne simulée (500).");
    expect(screen.queryByRole("heading", { name: "Quota IA (mois en cours)" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Équipe" })).toBeNull();
    cleanup();
    await env.cloud.control.setUsage({ usage: null });
    await openPage();
    expect(within(card("Quota IA (mois en cours)")).getByText("Quota indisponible.")).toBeTruthy();
  });

  it("invites a trimmed address, reads the team again, and keeps a refused address in the field", async () => {
    await openPage();
    const team = within(card("Équipe"));
    const address = team.getByLabelText<HTMLInputElement>("Inviter un collaborateur");
    const invite = team.getByRole<HTMLButtonElement>("button", { name: "Inviter" });
    fireEvent.change(address, { target: { value: "   " } });
    expect(invite.disabled).toBe(true);
    fireEvent.change(address, { target: { value: "  lea@x.fr  " } });
    await env.cloud.control.clearRequests();
    fireEvent.click(invite);
    await team.findByText("Invitation envoyée.");
    expect(address.value).toBe("");
    expect(await team.findByText("lea@x.fr")).toBeTruthy();
    const sent = await env.cloud.control.requests("/api/team/invite");
    expect(sent[0].body).toEqual({ email: "lea@x.fr", role: "member" });
    expect(await requestPaths()).toEqual(["POST /api/team/invite", "GET /api/team"]);

    fireEvent.change(address, { target: { value: "lea@x.fr" } });
    fireEvent.click(invite);
    expect((await team.findByRole("alert")).textContent).toBe("Cette adresse fait déjà partie de l'équipe.");
    expect(team.queryByText("Invitation envoyée.")).toBeNull();
    expect(address.value).toBe("lea@x.fr");
  });

  it("cleans the local cache with its counts, the buttons held while it runs; a second run counts what was left", async () => {
    const folder = join(env.repo.root, "cache", "pdf-images");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "a.jpg"), "x");
    window.localStorage.setItem("cv-desktop-email-draft:7:m1", "{}");
    await openPage();
    const maintenance = within(card("Maintenance et diagnostic"));
    fireEvent.click(maintenance.getByRole("button", { name: "Nettoyer le cache local" }));
    expect(maintenance.getByRole<HTMLButtonElement>("button", { name: "Nettoyage…" }).disabled).toBe(true);
    expect(maintenance.getByRole<HTMLButtonElement>("button", { name: "Copier le diagnostic" }).disabled).toBe(true);
    expect(await maintenance.findByText("Cache nettoyé : 1 entrée(s) cache, 1 brouillon(s) local(aux).")).toBeTruthy();
    fireEvent.click(maintenance.getByRole("button", { name: "Nettoyer le cache local" }));
    expect(await maintenance.findByText("Cache nettoyé : 0 entrée(s) cache, 0 brouillon(s) local(aux).")).toBeTruthy();
  });

  it("copies the diagnostic of the signed-in account to the clipboard, or shows the clipboard's refusal", async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await openPage({ auth: { localDbError: "Base verrouillée" }, snapshot: snapshotWith({ pendingCount: 2 }) });
    const maintenance = within(card("Maintenance et diagnostic"));
    fireEvent.click(maintenance.getByRole("button", { name: "Copier le diagnostic" }));
    expect(await maintenance.findByText("Rapport de diagnostic copié dans le presse-papiers.")).toBeTruthy();
    const text = writeText.mock.calls[0][0];
    expect(text).toContain("Utilisateur SQLite: u7\n");
    expect(text).toContain("Erreur bind: Base verrouillée\n");
    expect(text).toContain("File d'attente: 2\n");
    expect(text).toContain(`Dossier compte: ${env.repo.root}\n`);
    expect(text).not.toContain("demo@corvalinde.test");
    writeText.mockRejectedValueOnce(new Error("Presse-papiers refusé"));
    fireEvent.click(maintenance.getByRole("button", { name: "Copier le diagnostic" }));
    expect((await maintenance.findByRole("alert")).textContent).toBe("Presse-papiers refusé");
  });

  it("shows the cloud storage from the snapshot and follows a new block, asks the cloud without one, and shows its failure", async () => {
    const page = await openPage({ snapshot: snapshotWith({ cloudStatus: { storage: { usedMb: 12.5, quotaMb: 1024 } } }) });
    const storage = () => card("Stockage");
    expect(definition(storage(), "Stockage cloud")).toBe("12.5 / 1024.0 Mo utilisés");
    expect(definition(storage(), "Dossier local du compte")).toBe(env.repo.root);
    page.restage({ snapshot: snapshotWith({ cloudStatus: { storage: { usedMb: 40, quotaMb: 1024 } } }) });
    expect(definition(storage(), "Stockage cloud")).toBe("40.0 / 1024.0 Mo utilisés");
    expect(await requestPaths()).not.toContain("GET /api/usage/storage");

    cleanup();
    await env.cloud.control.setSyncStatus({ storage: { usedMb: 3.25, quotaMb: 200 } });
    await openPage();
    await waitFor(() => expect(definition(storage(), "Stockage cloud")).toBe("3.3 / 200.0 Mo utilisés"));

    cleanup();
    await env.cloud.control.addFault({ kind: "status", path: "/api/usage/storage", status: 500 });
    await openPage();
    await waitFor(() => expect(definition(storage(), "Stockage cloud")).toBe("Quota cloud indisponible."));

    cleanup();
    await env.cloud.control.clearRequests();
    await openPage({ user: { ...PAGE_USER, organization_id: null } });
    expect(definition(storage(), "Stockage cloud")).toBe("—");
    expect(await requestPaths()).not.toContain("GET /api/usage/storage");
  });

  it("tests the AI connection: the earlier save message cleared, accepted with a used-up quota, refused with the client's message", async () => {
    await env.cloud.control.setUsage({ usage: { period: "2026-12", usedActions: 100, monthlyLimit: 100, unlimited: false, remaining: 0 } });
    await openPage();
    const ai = within(card("Intelligence artificielle"));
    fireEvent.change(await ai.findByLabelText("Ton par défaut"), { target: { value: "ferme" } });
    // The cloud service runs the writing assistance: no own-key field or button.
    for (const label of ["Fournisseur IA", "Modèle", "URL API (custom)", /^Nouvelle clé API/]) expect(ai.queryByLabelText(label)).toBeNull();
    expect(ai.queryByRole("button", { name: "Supprimer la clé API" })).toBeNull();
    await ai.findByText("Paramètres IA enregistrés.");
    await waitFor(async () => expect(await requestPaths()).toContain("GET /api/usage/storage"));
    await env.cloud.control.clearRequests();
    await env.cloud.control.addFault({ kind: "delay", path: "/api/usage", delayMs: 1500 });
    fireEvent.click(ai.getByRole("button", { name: "Tester la connexion IA" }));
    await ai.findByRole("button", { name: "Test…" });
    expect(ai.queryByText("Paramètres IA enregistrés.")).toBeNull();
    expect(await ai.findByText("Connexion au serveur IA validée.")).toBeTruthy();
    // The background file transfer may ask for the media manifest meanwhile.
    expect((await requestPaths()).filter((path) => !path.startsWith("GET /api/media/"))).toEqual(["GET /api/usage"]);
    await env.cloud.control.addFault({ kind: "drop", path: "/api/usage" });
    fireEvent.click(ai.getByRole("button", { name: "Tester la connexion IA" }));
    const alert = await ai.findByRole("alert");
    expect(alert.textContent).not.toBe("");
    expect(ai.queryByText("Connexion au serveur IA validée.")).toBeNull();
  });

  it("signs out with the button held and labelled 'Déconnexion…' while it runs", async () => {
    let finish = () => undefined as void;
    const signOut = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    await openPage({ auth: { signOut } });
    const session = within(card("Session"));
    fireEvent.click(session.getByRole("button", { name: "Se déconnecter" }));
    expect(session.getByRole<HTMLButtonElement>("button", { name: "Déconnexion…" }).disabled).toBe(true);
    finish();
    await session.findByRole("button", { name: "Se déconnecter" });
    expect(signOut).toHaveBeenCalledTimes(1);
  });
});
