import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { describe, expect, it } from "vitest";

import { configRelativeForm, getAppConfigDir, getConfigFileInfo, getFileInfo, getFileOps, localFileSizes, makeDirectory, normalizePath, setFileOps, toConfigRelativePath } from "./fileOps";
import { setDataHost } from "../db/dataHost";
import { type HarnessDataHost, useHarnessDataHostPerTest } from "../testing/harnessDataHost";

let host: HarnessDataHost;
useHarnessDataHostPerTest((installed) => {
  host = installed;
});

describe("configuration-relative paths", () => {
  it.each([
    ["accounts/u7/photos/a.jpg", "/cfg", "accounts/u7/photos/a.jpg"],
    ["D:\\Backup\\Accounts\\u7\\photos\\a.jpg", "/cfg", "Accounts/u7/photos/a.jpg"],
    ["/old/home/app/accounts/u1/x.jpg", "/cfg", "accounts/u1/x.jpg"],
    ["/cfg/reports/r.pdf", "/cfg/", "reports/r.pdf"],
    ["/CFG/reports/r.pdf", "/cfg", "reports/r.pdf"],
    ["/cfg", "/cfg", null],
    ["/cfg/", "/cfg", null],
    ["/elsewhere/r.pdf", "/cfg", null],
    ["  ", "/cfg", null],
    ["/cfg/a.jpg", "", null],
  ])("%j against %j gives %j", (path, folder, expected) => {
    expect(toConfigRelativePath(path, folder)).toBe(expected);
  });

  it("normalises blanks, backslashes and the extended-length prefix", () => {
    expect(normalizePath("  \\\\?\\C:\\Users\\x\\a.jpg ")).toBe("C:/Users/x/a.jpg");
  });
});

describe("getFileInfo and makeDirectory on the real file service", () => {
  it("finds a file as given, through its accounts form, or relative to the folder", async () => {
    mkdirSync(join(host.root, "accounts", "u7", "photos"), { recursive: true });
    writeFileSync(join(host.root, "accounts", "u7", "photos", "a.jpg"), "12345");
    const absolute = join(host.root, "accounts", "u7", "photos", "a.jpg");

    expect(await getFileInfo(absolute)).toMatchObject({ exists: true, size: 5, isDirectory: false });
    expect(await getFileInfo("/moved/elsewhere/accounts/u7/photos/a.jpg")).toMatchObject({ exists: true, size: 5 });
    expect(await getFileInfo("accounts/u7/photos/a.jpg")).toMatchObject({ exists: true });
    expect(await getFileInfo(join(host.root, "accounts", "u7"))).toMatchObject({ exists: true, isDirectory: true });
    expect(await getFileInfo("/moved/elsewhere/accounts/u7/photos/missing.jpg")).toEqual({ exists: false });
    expect(await getFileInfo("/tmp/not-ours.jpg")).toEqual({ exists: false });
    expect(await getFileInfo("   ")).toEqual({ exists: false });
  });

  it("sizes many files in at most two exchanges, where getFileInfo looks, counting only regular files", async () => {
    const photos = join(host.root, "accounts", "u7", "photos");
    mkdirSync(photos, { recursive: true });
    writeFileSync(join(photos, "a.jpg"), "12345");
    writeFileSync(join(photos, "b.jpg"), "");
    symlinkSync(join(photos, "a.jpg"), join(photos, "link.jpg"));
    const real = getFileOps();
    const exchanges: number[] = [];
    setFileOps({ ...real, fileSizes: (paths) => (exchanges.push(paths.length), real.fileSizes(paths)) });
    try {
      const sizes = await localFileSizes([
        join(photos, "a.jpg"),
        "/moved/elsewhere/accounts/u7/photos/b.jpg",
        "accounts/u7/photos/a.jpg",
        join(photos, "link.jpg"),
        photos,
        join(photos, "missing.jpg"),
        "/tmp/not-ours.jpg",
        "  ",
        null,
      ]);
      expect(sizes).toEqual([5, 0, 5, null, null, null, null, null, null]);
      // Every path with a place once, then the absent ones that have a second place.
      expect(exchanges).toEqual([7, 1]);
    } finally {
      setFileOps(real);
    }
  });

  it("writes a file in pieces: whole in place of the old one, no exchange carrying more than a piece", async () => {
    const folder = join(host.root, "accounts", "u7", "photos");
    mkdirSync(folder, { recursive: true });
    const path = join(folder, "grande.jpg");
    writeFileSync(path, "ancienne version");
    const data = new Uint8Array(2.5 * 4096).map((_, i) => (i * 7) % 251);
    const bodies: number[] = [];
    const realFetch = globalThis.fetch;
    globalThis.fetch = (input, init) => {
      if (String(input).includes(encodeURIComponent("plugin:fs|"))) bodies.push(init?.body instanceof ArrayBuffer ? init.body.byteLength : String(init?.body ?? "").length);
      return realFetch(input, init);
    };
    try {
      await getFileOps().writeFileInPieces(path, data, 4096);
    } finally {
      globalThis.fetch = realFetch;
    }
    expect(new Uint8Array(readFileSync(path))).toEqual(data);
    expect(readdirSync(folder)).toEqual(["grande.jpg"]);
    // Three pieces of bytes among the exchanges, each with its small header.
    expect(bodies.filter((size) => size > 2048)).toHaveLength(3);
    expect(Math.max(...bodies)).toBeLessThan(4096 + 200);
  });

  it("leaves what was at the path, and no temporary file, when the pieces cannot take its place", async () => {
    const folder = join(host.root, "accounts", "u7", "photos");
    const taken = join(folder, "dossier.jpg");
    mkdirSync(join(taken, "dedans"), { recursive: true });
    await expect(getFileOps().writeFileInPieces(taken, new Uint8Array(10_000), 4096)).rejects.toMatch(/rename/);
    expect(statSync(taken).isDirectory()).toBe(true);
    expect(existsSync(join(taken, "dedans"))).toBe(true);
    expect(readdirSync(folder)).toEqual(["dossier.jpg"]);
  });

  it("reads a file by ranges, a range larger than one exchange included", async () => {
    const folder = join(host.root, "accounts", "u7", "imports");
    mkdirSync(folder, { recursive: true });
    const data = new Uint8Array(1_300_000).map((_, i) => (i * 37) % 253);
    writeFileSync(join(folder, "a.zip"), data);
    const reader = await getFileOps().openForReading(join(folder, "a.zip"));
    try {
      // Asked together, as a restore may: each answers its own range.
      const ranges: Array<[number, number]> = [[1_299_990, 100], [5, 1_200_000], [0, 30], [1_400_000, 10]];
      const read = await Promise.all(ranges.map(([offset, length]) => reader.read(offset, length)));
      ranges.forEach(([offset, length], i) => expect(read[i]).toEqual(data.slice(offset, offset + length)));
    } finally {
      await reader.close();
    }
  });

  it("puts a part of a file in place once accepted, and leaves the old file and no temporary one when refused or failed", async () => {
    const folder = join(host.root, "accounts", "u7", "photos");
    mkdirSync(folder, { recursive: true });
    const source = join(folder, "archive.zip");
    writeFileSync(source, "en-tête|contenu de la photo|fin");
    const target = join(folder, "p.jpg");
    const offset = Buffer.byteLength("en-tête|");
    const part = { offset, length: Buffer.byteLength("contenu de la photo") };
    const cases = [
      { accept: () => undefined, outcome: "contenu de la photo" },
      { accept: () => { throw new Error("Archive ZIP invalide ou endommagée."); }, outcome: /Archive ZIP invalide/ },
      { accept: () => undefined, part: { offset, length: 1000 }, outcome: /past the end/ },
    ];
    for (const { accept, outcome, part: asked } of cases) {
      writeFileSync(target, "ancienne");
      const seen: unknown[] = [];
      const copying = getFileOps().copyFilePart(source, asked ?? part, target, (copied) => (seen.push(copied), accept()));
      if (typeof outcome === "string") {
        await copying;
        expect(seen).toEqual([{ size: part.length, crc32: expect.any(Number), changed: false }]);
        expect(readFileSync(target, "utf8")).toBe(outcome);
      } else {
        // The host's refusals come as its text, the caller's as an Error.
        const failure = await copying.then(() => null, (error: unknown) => (error instanceof Error ? error.message : String(error)));
        expect(failure).toMatch(outcome);
        expect(readFileSync(target, "utf8")).toBe("ancienne");
      }
      expect(readdirSync(folder).sort()).toEqual(["archive.zip", "p.jpg"]);
    }
  });

  it("creates a folder as given, else relative to the configuration folder", async () => {
    await makeDirectory(join(host.root, "accounts", "a", "b"), { intermediates: true });
    await makeDirectory("accounts/rel/c", { intermediates: true });
    expect(await getFileInfo(join(host.root, "accounts", "a", "b"))).toMatchObject({ isDirectory: true });
    expect(await getFileInfo(join(host.root, "accounts", "rel", "c"))).toMatchObject({ isDirectory: true });
    await expect(makeDirectory("accounts/x/y/z")).rejects.toBeTypeOf("string");
  });
});

describe("the configuration folder", () => {
  it("is resolved once per host and gives the configuration-relative forms and their information", async () => {
    let resolutions = 0;
    setDataHost({ ...host, configDir: () => (resolutions++, host.configDir()) });
    expect(await getAppConfigDir()).toBe(host.root);
    expect(await getAppConfigDir()).toBe(host.root);
    expect(resolutions).toBe(1);

    mkdirSync(join(host.root, "accounts", "u7", "reports"), { recursive: true });
    writeFileSync(join(host.root, "accounts", "u7", "reports", "r.pdf"), "%PDF");
    expect(await configRelativeForm(`${host.root}\\accounts\\u7\\reports\\r.pdf`)).toBe("accounts/u7/reports/r.pdf");
    expect(await configRelativeForm("/elsewhere/r.pdf")).toBeNull();
    expect(await getConfigFileInfo("accounts/u7/reports/r.pdf")).toMatchObject({ exists: true, size: 4, isDirectory: false });
    expect(await getConfigFileInfo("accounts/u7/reports/none.pdf")).toEqual({ exists: false });
  });
});
