import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { open } from "../../platform/dialog";
import { imageMimeType, imageReadPath, readImageAsBlobUrl } from "./imageLoader";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../testing/repoTestEnv";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

/** True when the picture was read into an object address (then released). */
async function readsPicture(path: string): Promise<boolean> {
  const url = await readImageAsBlobUrl(path);
  URL.revokeObjectURL(url);
  return url.startsWith("blob:");
}

describe("image loader", () => {
  it("types pictures by extension and reads account paths relative to the configuration folder", async () => {
    expect(["a.PNG", "a.webp", "a.gif", "a.jpeg", "a"].map(imageMimeType)).toEqual(["image/png", "image/webp", "image/gif", "image/jpeg", "image/jpeg"]);
    env.writeAccountFile("photos/shot.PNG", "png-bytes");
    expect(await imageReadPath("accounts/u7/photos/shot.PNG")).toBe(`${env.host.root}/accounts/u7/photos/shot.PNG`);
    expect(await imageReadPath(`${env.host.root}\\accounts\\u7\\photos\\shot.PNG`.replace(/\//g, "\\"))).toBe(`${env.host.root}/accounts/u7/photos/shot.PNG`);
    expect(await readsPicture("accounts/u7/photos/shot.PNG")).toBe(true);
    await expect(readImageAsBlobUrl("accounts/u7/photos/none.jpg")).rejects.toBeDefined();
  });

  it("refuses a picture of the configuration folder outside the bound account's folder", async () => {
    mkdirSync(join(env.host.root, "accounts/u8/photos"), { recursive: true });
    writeFileSync(join(env.host.root, "accounts/u8/photos/other.jpg"), "autre compte");
    writeFileSync(join(env.host.root, "beside-accounts.jpg"), "dossier de l'application");
    for (const path of [
      "accounts/u8/photos/other.jpg",
      `${env.host.root}/accounts/u8/photos/other.jpg`,
      `${env.host.root}/accounts/u7/../u8/photos/other.jpg`,
      "accounts/u7/photos/../../u8/photos/other.jpg",
      `${env.host.root}/beside-accounts.jpg`,
      `/tmp/../${env.host.root}/accounts/u8/photos/other.jpg`,
      "photos/relative.jpg",
    ]) {
      await expect(readImageAsBlobUrl(path), path).rejects.toThrow(/hors du dossier du compte/);
    }
  });

  it("reads a picture that the user picked outside the application folder, and no other", async () => {
    const folder = join(harness.home, "Images", `${process.pid}-${Date.now()}`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "chantier.jpg"), "choisie");
    writeFileSync(join(folder, "voisine.jpg"), "voisine");
    await harnessControl(harness, "dialog.script", { operation: "open", answer: [join(folder, "chantier.jpg")] });
    await open({ multiple: true });
    expect(await readsPicture(join(folder, "chantier.jpg"))).toBe(true);
    await expect(readImageAsBlobUrl(join(folder, "voisine.jpg"))).rejects.toMatch(/^forbidden path: /);
  });
});
