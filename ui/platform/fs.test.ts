import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { describe, expect, it } from "vitest";

import { harness } from "../../tests/harness/setup";
import { copyFile, create, exists, mkdir, readDir, readFile, remove, rename, stat, writeFile } from "./fs";
import { appConfigDir } from "./path";

const config = { baseDir: "AppConfig" } as const;
let serial = 0;
/** A fresh account-like folder, relative to the configuration folder (the harness is shared between tests). */
async function freshFolder(): Promise<string> {
  const folder = `accounts/u${process.pid}-${Date.now()}-${serial++}`;
  await mkdir(folder, { ...config, recursive: true });
  return folder;
}

describe("file system service", () => {
  it("round-trips account files given relative to the configuration folder", async () => {
    const folder = await freshFolder();
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255, 10]);
    await writeFile(`${folder}/photos/a.png`, bytes, config).then(
      () => expect.unreachable("the photos folder does not exist yet"),
      (error: unknown) => expect(error).toMatch(/No such file or directory/),
    );
    await mkdir(`${folder}/photos`, config);
    await writeFile(`${folder}/photos/a.png`, bytes, config);
    expect(await readFile(`${folder}/photos/a.png`, config)).toEqual(bytes);
    expect(await exists(`${folder}/photos/a.png`, config)).toBe(true);
    expect(await exists(`${folder}/photos/b.png`, config)).toBe(false);
    expect(await stat(`${folder}/photos/a.png`, config)).toMatchObject({ isFile: true, isDirectory: false, size: 7 });

    const absolute = `${await appConfigDir()}/${folder}`;
    await copyFile(`${absolute}/photos/a.png`, `${folder}/b.png`, { toPathBaseDir: "AppConfig" });
    await rename(`${folder}/b.png`, `${folder}/c.png`, { oldPathBaseDir: "AppConfig", newPathBaseDir: "AppData" });
    expect((await readDir(folder, config)).map((e) => [e.name, e.isDirectory])).toEqual([
      ["c.png", false],
      ["photos", true],
    ]);
    await expect(remove(folder, config)).rejects.toMatch(/Directory not empty/);
    await remove(folder, { ...config, recursive: true });
    expect(await exists(folder, config)).toBe(false);
  });

  it("writes a file in pieces through a handle", async () => {
    const folder = await freshFolder();
    const file = await create(`${folder}/backup.zip`, config);
    expect(await file.write(new TextEncoder().encode("PK"))).toBe(2);
    expect(await file.write(new Uint8Array([3, 4]).buffer)).toBe(2);
    await file.close();
    expect(await readFile(`${folder}/backup.zip`, config)).toEqual(new Uint8Array([0x50, 0x4b, 3, 4]));
    await expect(file.write(new Uint8Array([1]))).rejects.toBe(`resource id ${file.rid} is invalid`);
  });

  it("refuses files outside the data folder with the set's text", async () => {
    const documents = join(harness.home, "Documents");
    mkdirSync(documents, { recursive: true });
    const outside = join(documents, "private.txt");
    writeFileSync(outside, "secret");
    await expect(readFile(outside)).rejects.toBe(`forbidden path: ${outside}`);
    await expect(writeFile(`${await appConfigDir()}/../../Documents/x.txt`, new Uint8Array([1]))).rejects.toMatch(
      /^forbidden path: /,
    );
    await expect(copyFile(outside, "accounts/leak.txt", { toPathBaseDir: "AppConfig" })).rejects.toBe(
      `forbidden path: ${outside}`,
    );
    expect(readFileSync(outside, "utf8")).toBe("secret");
  });

  it("answers bad arguments with a text", async () => {
    const { invoke } = await import("./bridge");
    await expect(invoke("plugin:fs|read_file", { path: 3 })).rejects.toBe(
      "invalid args `path` for command `plugin:fs|read_file`: expected a string",
    );
    await expect(invoke("plugin:fs|exists", { path: "a", options: { baseDir: "Desktop" } })).rejects.toBe(
      "unknown base directory: Desktop",
    );
  });
});
