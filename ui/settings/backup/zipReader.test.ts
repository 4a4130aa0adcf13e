import { describe, expect, it } from "vitest";
import { craftZip } from "./testing/craftZip";
import { ZipArchive } from "./zipReader";
import { ZipWriter } from "./zipWriter";

describe("ZipArchive", () => {
  it("reads what ZipWriter writes, stored and deflated entries alike", async () => {
    const chunks: Uint8Array[] = [];
    const writer = ZipWriter.open({ write: async (d) => void chunks.push(d.slice()), close: async () => undefined });
    await writer.addText("a/é.txt", "bonjour");
    await writer.addFile("vide", new Uint8Array());
    await writer.finalize();
    const bytes = new Uint8Array(Buffer.concat(chunks));
    const archive = ZipArchive.open(bytes);
    expect(archive.entries.map((e) => [e.name, e.size])).toEqual([
      ["a/é.txt", 7],
      ["vide", 0],
    ]);
    expect(archive.readText(archive.find("a/é.txt")!)).toBe("bonjour");
    expect(archive.readBytes(archive.find("vide")!)).toHaveLength(0);

    const big = "x".repeat(100_000);
    const deflated = ZipArchive.open(craftZip([{ name: "d.txt", data: big, deflate: true }]));
    expect(deflated.readText(deflated.entries[0])).toBe(big);
  });

  it("decodes names as UTF-8 whether or not the UTF-8 flag is set", () => {
    const archive = ZipArchive.open(craftZip([{ name: "photos/é.jpg", flags: 0x800 }, { name: "photos/ü.jpg", flags: 0 }]));
    expect(archive.entries.map((e) => e.name)).toEqual(["photos/é.jpg", "photos/ü.jpg"]);
  });

  it("stops inflating at the declared size and refuses a lying entry without filling memory", () => {
    // 50 MB of zeros deflate to about 50 KB; the entry claims 10 bytes.
    const bomb = new Uint8Array(50 * 1024 * 1024);
    const archive = ZipArchive.open(craftZip([{ name: "bomb.bin", data: bomb, deflate: true, declaredSize: 10 }]));
    const before = process.memoryUsage().arrayBuffers;
    expect(() => archive.readBytes(archive.entries[0])).toThrow(/taille décompressée supérieure à la taille déclarée/);
    expect(process.memoryUsage().arrayBuffers - before).toBeLessThan(40 * 1024 * 1024);
  });

  it("refuses data shorter than declared, a wrong CRC and a damaged archive", () => {
    const short = ZipArchive.open(craftZip([{ name: "a", data: "abc", deflate: true, declaredSize: 10 }]));
    expect(() => short.readBytes(short.entries[0])).toThrow(/Archive ZIP invalide ou endommagée/);
    const bytes = craftZip([{ name: "a", data: "abc" }]);
    bytes[31] ^= 0xff; // first data byte, after the 30-byte header and the 1-byte name
    const corrupt = ZipArchive.open(bytes);
    expect(() => corrupt.readBytes(corrupt.entries[0])).toThrow(/somme de contrôle incorrecte/);
    expect(() => ZipArchive.open(new TextEncoder().encode("pas un zip"))).toThrow(/Archive ZIP invalide/);
  });

  it("reads a large entry in slices that let the page's events run, with the same bytes and checks as at once", async () => {
    const data = new Uint8Array(24 * 1024 * 1024);
    for (let i = 0; i < data.length; i++) data[i] = (i * 2654435761) >>> 24;
    for (const deflate of [true, false]) {
      const archive = ZipArchive.open(craftZip([{ name: "big.jpg", data, deflate }]));
      // The longest time a timer waited for its turn while the entry was read:
      // a small part of the whole read, however loaded the machine.
      let longestWait = 0;
      let turns = 0;
      let lastTurn = performance.now();
      let waiting = true;
      const tick = () => {
        longestWait = Math.max(longestWait, performance.now() - lastTurn);
        lastTurn = performance.now();
        turns++;
        if (waiting) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
      const started = performance.now();
      const read = await archive.readBytesInSlices(archive.entries[0]);
      const took = performance.now() - started;
      waiting = false;
      longestWait = Math.max(longestWait, performance.now() - lastTurn);
      expect(Buffer.from(read).equals(Buffer.from(data))).toBe(true);
      expect(turns).toBeGreaterThan(3);
      expect(longestWait).toBeLessThan(took / 3);
    }
    const bytes = craftZip([{ name: "a", data: "abcdef", deflate: true }]);
    const corrupt = ZipArchive.open(bytes);
    corrupt.entries[0].crc ^= 1;
    await expect(corrupt.readBytesInSlices(corrupt.entries[0])).rejects.toThrow(/somme de contrôle incorrecte/);
  });

  it("reads an archive file by ranges as it reads one in memory, its large entries' data only when asked", async () => {
    const photo = new Uint8Array(1_000_000).map((_, i) => (i * 31) % 251);
    // Enough long names for the central directory to lie before the end area that is read first.
    const many = Array.from({ length: 900 }, (_, i) => ({ name: `photos/${String(i).padStart(4, "0")}-${"n".repeat(90)}.jpg`, data: `p${i}` }));
    const archives = [
      { label: "small", bytes: craftZip([{ name: "export.json", data: '{"a":1}' }, { name: "photos/big.jpg", data: photo }, { name: "d.txt", data: "z".repeat(5000), deflate: true }]) },
      { label: "large directory", bytes: craftZip([{ name: "export.json", data: '{"a":1}' }, { name: "photos/big.jpg", data: photo }, { name: "d.txt", data: "z".repeat(5000), deflate: true }, ...many]) },
    ];
    for (const { label, bytes } of archives) {
      const ranges: Array<[number, number]> = [];
      const reader = { read: async (offset: number, length: number) => (ranges.push([offset, length]), bytes.slice(offset, offset + length)), close: async () => undefined };
      const file = await ZipArchive.openFile({ path: "/a.zip", size: bytes.length, reader });
      const memory = ZipArchive.open(bytes);
      expect(file.entries, label).toEqual(memory.entries);
      const big = file.find("photos/big.jpg")!;
      const { offset, length } = await file.dataPart(big);
      // The end area, the directory and the small entries: never the photo's megabyte.
      expect(ranges.reduce((sum, [, n]) => sum + n, 0), label).toBeLessThan(400_000);
      expect(Buffer.from(bytes.subarray(offset, offset + length)).equals(Buffer.from(photo)), label).toBe(true);
      expect(await file.readTextInSlices(file.find("export.json")!)).toBe('{"a":1}');
      expect(await file.readTextInSlices(file.find("d.txt")!)).toBe("z".repeat(5000));
      expect([file.copiedByHost(big), file.copiedByHost(file.find("d.txt")!), memory.copiedByHost(big)]).toEqual([true, false, false]);
    }
    const bytes = archives[0].bytes;
    const cut = bytes.subarray(0, bytes.length - 10);
    const cutReader = { read: async (offset: number, length: number) => cut.slice(offset, offset + length), close: async () => undefined };
    await expect(ZipArchive.openFile({ path: "/a.zip", size: cut.length, reader: cutReader })).rejects.toThrow(/Archive ZIP invalide/);
  });

  it("refuses what the host copied of a stored entry unless it has the declared size and CRC-32 and did not change", () => {
    const archive = ZipArchive.open(craftZip([{ name: "a", data: "123456789" }]));
    const entry = archive.entries[0];
    expect(() => archive.checkCopied(entry, { size: 9, crc32: 0xcbf43926, changed: false })).not.toThrow();
    for (const [copied, refusal] of [
      [{ size: 8, crc32: 0xcbf43926, changed: false }, /taille incohérente : a/],
      [{ size: 9, crc32: 1, changed: false }, /somme de contrôle incorrecte : a/],
      [{ size: 9, crc32: 0xcbf43926, changed: true }, /archive modifiée pendant la lecture : a/],
    ] as const) {
      expect(() => archive.checkCopied(entry, copied)).toThrow(refusal);
    }
  });

  describe("refuses entries whose records do not each hold their own bytes, from memory and from a file alike", () => {
    // 30 bytes of local header, then the name: what lies before an entry's data.
    const record = (name: string) => 30 + name.length;
    const file = (bytes: Uint8Array) => ({
      path: "/a.zip",
      size: bytes.length,
      reader: { read: async (offset: number, length: number) => bytes.slice(offset, offset + length), close: async () => undefined },
    });
    const open = async (bytes: Uint8Array) => [ZipArchive.open(bytes), await ZipArchive.openFile(file(bytes))];
    it.each([
      { layout: "a stored entry whose compressed size is not its size", entries: [{ name: "a", data: "x".repeat(100), declaredSize: 1 }], refusal: "(taille incohérente : a)" },
      { layout: "a stored entry running over the next record", entries: [{ name: "a", data: "xx", declaredSize: 2 + record("b"), declaredCompressedSize: 2 + record("b") }, { name: "b" }], refusal: "(données tronquées : a)" },
      { layout: "a deflated entry running over the next record", entries: [{ name: "a", data: "x".repeat(50), deflate: true, declaredCompressedSize: 40 }, { name: "b", data: "yyyy" }], refusal: "(données tronquées : a)" },
      { layout: "two entries on one record", entries: [{ name: "a", data: "xx" }, { name: "b", data: "xx", sharesLocalOf: 0 }], refusal: "(données tronquées : a)" },
      { layout: "the last entry running into the central directory", entries: [{ name: "a", data: "xx", declaredSize: 2 + record("a"), declaredCompressedSize: 2 + record("a") }], refusal: "(données tronquées : a)" },
    ])("$layout, at opening", async ({ entries, refusal }) => {
      const bytes = craftZip(entries);
      expect(() => ZipArchive.open(bytes)).toThrow(`Archive ZIP invalide ou endommagée. ${refusal}`);
      await expect(ZipArchive.openFile(file(bytes))).rejects.toThrow(`Archive ZIP invalide ou endommagée. ${refusal}`);
    });

    it("an entry whose local extra field pushes its data over the next record, once its local header is read", async () => {
      for (const archive of await open(craftZip([{ name: "a", data: "xxxx", localExtraLength: 1 }, { name: "b", data: "yyyy" }]))) {
        await expect(archive.checkDataParts(archive.entries)).rejects.toThrow("Archive ZIP invalide ou endommagée. (données tronquées : a)");
        await expect(archive.readBytesInSlices(archive.entries[0])).rejects.toThrow("(données tronquées : a)");
        expect(await archive.readTextInSlices(archive.entries[1])).toBe("yyyy");
      }
      // Records filling the archive exactly, empty entries and folders included, pass.
      const whole = craftZip([{ name: "d/" }, { name: "vide" }, { name: "a", data: "xxxx" }, { name: "z", data: "y".repeat(3000), deflate: true }]);
      for (const archive of await open(whole)) await expect(archive.checkDataParts(archive.entries)).resolves.toBeUndefined();
    });
  });

  it("flags Unix symbolic links", () => {
    const archive = ZipArchive.open(craftZip([{ name: "photos/lien.jpg", data: "/etc/passwd", unixMode: 0o120777 }, { name: "f", data: "x", unixMode: 0o100644 }]));
    expect(archive.entries.map((e) => e.isSymlink)).toEqual([true, false]);
  });
});
