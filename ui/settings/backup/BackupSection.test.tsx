import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { existsSync, mkdirSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { BackupSection } from "./BackupSection";
import { seedAccount } from "./testing/seedAccount";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));
afterEach(cleanup);

/** Exports and restores go through the harness: give them time on a loaded machine. */
const SLOW = { timeout: 20_000 };
const LABELS = ["Créer une sauvegarde locale", "Exporter vers un fichier…", "Importer un fichier ZIP…", "Importer la dernière sauvegarde locale"];

describe("BackupSection", { timeout: 60_000 }, () => {
  it("disables every button while an export runs, shows its progress, then the archive's name", async () => {
    await seedAccount(env);
    const user = userEvent.setup();
    render(<BackupSection />);
    const click = user.click(screen.getByRole("button", { name: LABELS[0] }));
    const running = await screen.findByRole("button", { name: "Export…" });
    expect((running as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("progressbar", { name: "Progression de l'export" }).getAttribute("aria-valuemax")).toBe("100");
    for (const label of LABELS.slice(1)) expect((screen.getByRole("button", { name: label }) as HTMLButtonElement).disabled).toBe(true);
    await click;
    const line = await screen.findByText(/^Sauvegarde créée : backup-corvalinde-.+\.zip \(dossier exports du compte\)\.$/, {}, SLOW);
    expect(line).toBeTruthy();
    expect(screen.queryByRole("progressbar")).toBeNull();
    for (const label of LABELS) expect((screen.getByRole("button", { name: label }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("names the folder of files kept from an earlier restore, only when the account has one", async () => {
    render(<BackupSection />);
    await screen.findByRole("button", { name: LABELS[0] });
    expect(screen.queryByText(/fichiers remplacés/)).toBeNull();
    cleanup();
    mkdirSync(`${env.root}/fichiers remplacés/import-staging-1765000000000-3fa9`, { recursive: true });
    render(<BackupSection />);
    expect(
      await screen.findByText(`Fichiers remplacés par une restauration d'une version précédente, conservés dans le dossier « fichiers remplacés » : ${env.root}/fichiers remplacés/`),
    ).toBeTruthy();
  });

  it("saves a copy where the user chooses, and says nothing when the save dialog is closed", async () => {
    const user = userEvent.setup();
    render(<BackupSection />);
    await harnessControl(harness, "dialog.script", { operation: "save", answer: null });
    await user.click(screen.getByRole("button", { name: LABELS[1] }));
    await waitFor(() => expect((screen.getByRole("button", { name: LABELS[1] }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByText(/Archive exportée/)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    const target = `${env.root}/copie.zip`;
    await harnessControl(harness, "dialog.script", { operation: "save", answer: target });
    await user.click(screen.getByRole("button", { name: LABELS[1] }));
    expect(await screen.findByText("Archive exportée vers l'emplacement choisi.", {}, SLOW)).toBeTruthy();
    expect(existsSync(target)).toBe(true);
    const requests = (await harnessControl(harness, "dialog.requests")) as Array<{ options: { defaultPath: string; filters: unknown } }>;
    expect(requests.at(-1)!.options).toMatchObject({ title: "Enregistrer la sauvegarde", defaultPath: expect.stringMatching(/^backup-corvalinde-/), filters: [{ name: "Archive ZIP", extensions: ["zip"] }] });
  });

  it("imports a picked archive only once confirmed, showing its progress while it runs", async () => {
    await seedAccount(env);
    const user = userEvent.setup();
    render(<BackupSection />);
    await user.click(screen.getByRole("button", { name: LABELS[0] }));
    await screen.findByText(/^Sauvegarde créée/, {}, SLOW);
    const archive = `${env.root}/exports/${(await screen.findByText(/^Sauvegarde créée/, {}, SLOW)).textContent!.match(/backup-corvalinde-[\d-]+\.zip/)![0]}`;
    await env.db.runAsync("UPDATE projects SET name = 'Modifié'");

    await harnessControl(harness, "dialog.script", { operation: "open", answer: null });
    await user.click(screen.getByRole("button", { name: LABELS[2] }));
    // The dialog was asked for (and answered with no choice).
    let asked = 0;
    await waitFor(async () => {
      asked += ((await harnessControl(harness, "dialog.requests")) as unknown[]).length;
      expect(asked).toBe(1);
    });
    expect(screen.queryByRole("dialog")).toBeNull();

    await harnessControl(harness, "dialog.script", { operation: "open", answer: archive });
    await user.click(screen.getByRole("button", { name: LABELS[2] }));
    const dialog = await screen.findByRole("dialog", { name: "Importer une sauvegarde ZIP" });
    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    await harnessControl(harness, "dialog.script", { operation: "open", answer: archive });
    await user.click(screen.getByRole("button", { name: LABELS[2] }));
    // Every state of the progress block, as the page showed it.
    const shown: string[] = [];
    const watcher = new MutationObserver(() => {
      const block = document.querySelector(".cv-backup-progress");
      const bar = screen.queryByRole("progressbar", { name: "Progression de la restauration" });
      if (block && bar) shown.push(`${block.querySelector(".cv-backup-progress__phase")!.textContent} ${bar.getAttribute("aria-valuenow")}`);
    });
    watcher.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    await user.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Importer" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await screen.findByText("Sauvegarde importée. Rechargez l'application si nécessaire.", {}, SLOW)).toBeTruthy();
    watcher.disconnect();
    expect(screen.queryByRole("progressbar")).toBeNull();
    const distinct = shown.filter((state, i) => state !== shown[i - 1]);
    expect(distinct[0]).toBe("Lecture de l'archive… 0");
    // The seeded account's files, counted as they are written, the bar moving forward only.
    expect(distinct).toContain("Restauration… fichiers 0 / 7 5");
    expect(distinct).toContain("Restauration… fichiers 7 / 7 90");
    expect(distinct.slice(-2)).toEqual(["Restauration des données… 90", "Mise en place des fichiers… 95"]);
    const percents = distinct.map((state) => Number(state.split(" ").at(-1)));
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect((await env.db.getFirstAsync<{ name: string }>("SELECT name FROM projects"))!.name).toBe("Chantier École");
  });

  it("shows a failure in the error line and clears it when the next operation starts", async () => {
    const user = userEvent.setup();
    render(<BackupSection />);
    await user.click(screen.getByRole("button", { name: LABELS[3] }));
    await user.click(within(await screen.findByRole("dialog", { name: "Importer la dernière sauvegarde locale" })).getByRole("button", { name: "Importer" }));
    expect((await screen.findByRole("alert", {}, SLOW)).textContent).toBe("Aucune archive locale trouvée (dossier exports absent).");
    await user.click(screen.getByRole("button", { name: LABELS[0] }));
    await screen.findByText(/^Sauvegarde créée/, {}, SLOW);
    expect(screen.queryByRole("alert")).toBeNull();
    await user.click(screen.getByRole("button", { name: LABELS[3] }));
    await user.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Importer" }));
    expect(await screen.findByText(/^Dernière sauvegarde importée : backup-corvalinde-.+\.zip$/, {}, SLOW)).toBeTruthy();
  });
});
