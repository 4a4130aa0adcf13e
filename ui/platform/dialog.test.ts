import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { describe, expect, it } from "vitest";

import { harnessControl } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";
import { message, open, save } from "./dialog";
import { copyFile, mkdir, readFile, writeFile } from "./fs";

const config = { baseDir: "AppConfig" } as const;

function outsideFolder(): string {
  const folder = join(harness.home, "Pictures", `${process.pid}-${Date.now()}-${Math.random().toString(36).slice(2)}`);
  mkdirSync(folder, { recursive: true });
  return folder;
}

describe("file dialogs", () => {
  it("grants the picked photo, and that file only", async () => {
    const folder = outsideFolder();
    const photo = join(folder, "chantier.jpg");
    const neighbour = join(folder, "autre.jpg");
    writeFileSync(photo, "jpeg");
    writeFileSync(neighbour, "other");
    await mkdir("accounts/dialog", { ...config, recursive: true });

    await harnessControl(harness, "dialog.script", { operation: "open", answer: [photo] });
    const picked = await open({ multiple: true, filters: [{ name: "Images", extensions: ["jpg", "png"] }] });
    expect(picked).toEqual([photo]);
    await copyFile(photo, "accounts/dialog/p.jpg", { toPathBaseDir: "AppConfig" });
    expect(new TextDecoder().decode(await readFile("accounts/dialog/p.jpg", config))).toBe("jpeg");
    await expect(readFile(neighbour)).rejects.toBe(`forbidden path: ${neighbour}`);
    expect(await harnessControl(harness, "dialog.requests")).toEqual([
      {
        operation: "open",
        options: {
          title: "",
          filters: [{ name: "Images", extensions: ["jpg", "png"] }],
          multiple: true,
          directory: false,
          recursive: false,
          defaultPath: "",
          startFolder: expect.any(String),
          proposedName: "",
        },
      },
    ]);
  });

  it("grants the save target; a closed dialog answers null", async () => {
    const target = join(outsideFolder(), "sauvegarde.zip");
    await writeFile("accounts/dialog-backup.zip", new TextEncoder().encode("PK"), config);
    await harnessControl(harness, "dialog.script", { operation: "save", answer: null });
    expect(await save({ defaultPath: "sauvegarde.zip" })).toBeNull();
    await harnessControl(harness, "dialog.script", { operation: "save", answer: target });
    const chosen = await save({ defaultPath: "sauvegarde.zip", filters: [{ name: "ZIP", extensions: ["zip"] }] });
    expect(chosen).toBe(target);
    await copyFile("accounts/dialog-backup.zip", target, { fromPathBaseDir: "AppConfig" });
    expect(readFileSync(target, "utf8")).toBe("PK");
  });

  it("shows a message without waiting for it", async () => {
    await message("Sauvegarde terminée.");
    await message("Échec", { title: "Erreur", kind: "error" });
    expect(await harnessControl(harness, "dialog.messages")).toEqual([
      { message: "Sauvegarde terminée.", title: "", kind: "info" },
      { message: "Échec", title: "Erreur", kind: "error" },
    ]);
  });
});
