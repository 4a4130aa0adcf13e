import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crc32 as zlibCrc32 } from "node:zlib";
import { describe, expect, it } from "vitest";
import type { AppendedFile } from "../../platform/fs";
import { crc32, ZipWriter, type ZipSink } from "./zipWriter";

/** A sink that keeps every write apart, and can be told to fail. */
function memorySink(failWrite?: (data: Uint8Array, index: number) => boolean) {
  const writes: Uint8Array[] = [];
  let closed = 0;
  const sink: ZipSink = {
    async write(data) {
      if (failWrite?.(data, writes.length)) throw new Error("disque plein");
      writes.push(data.slice());
    },
    async close() {
      closed++;
    },
  };
  return {
    sink,
    writes,
    closedCount: () => closed,
    bytes() {
      const out = new Uint8Array(writes.reduce((n, w) => n + w.length, 0));
      let at = 0;
      for (const w of writes) {
        out.set(w, at);
        at += w.length;
      }
      return out;
    },
  };
}

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString("hex");

describe("ZipWriter records", () => {
  it("writes an empty archive as the 22-byte end record alone", async () => {
    const out = memorySink();
    const writer = ZipWriter.open(out.sink);
    await writer.finalize();
    expect(hex(out.bytes())).toBe("504b0506" + "0".repeat(36));
    expect(out.closedCount()).toBe(1);
  });

  it("writes an empty entry as a local header with CRC 0 and no data write, then its central header", async () => {
    const out = memorySink();
    const writer = ZipWriter.open(out.sink);
    await writer.addFile("\\photos\\a.jpg", new Uint8Array());
    expect(out.writes).toHaveLength(1);
    await writer.finalize();
    const name = hex(new TextEncoder().encode("photos/a.jpg"));
    const local = "504b0304" + "1400" + "0000" + "0000" + "00000000" + "00000000" + "00000000" + "00000000" + "0c00" + "0000" + name;
    const central =
      "504b0102" + "1400" + "1400" + "0000" + "0000" + "00000000" + "00000000" + "00000000" + "00000000" + "0c00" + "0000" + "0000" + "0000" + "0000" + "00000000" + "00000000" + name;
    const end = "504b0506" + "0000" + "0000" + "0100" + "0100" + "3a000000" + "2a000000" + "0000";
    expect(out.writes.map(hex)).toEqual([local, central, end]);
  });

  it("computes the CRC-32 of zlib", () => {
    const cases: Array<[string, number]> = [
      ["", 0],
      ["a", 0xe8b7be43],
      ["123456789", 0xcbf43926],
      ["The quick brown fox jumps over the lazy dog", 0x414fa339],
    ];
    for (const [text, crc] of cases) expect(crc32(new TextEncoder().encode(text))).toBe(crc);
    expect(crc32(new Uint8Array(256).map((_, i) => i))).toBe(0x29058c73);
    // Eight bytes are taken at once: lengths and starts on either side of that step.
    const bytes = new Uint8Array(300).map((_, i) => (i * 151 + 7) % 256);
    for (const [from, length] of [[0, 7], [0, 8], [1, 9], [3, 16], [5, 17], [2, 255]]) {
      const part = bytes.subarray(from, from + length);
      expect(crc32(part)).toBe(zlibCrc32(part));
    }
  });

  it("records the CRC, sizes, UTF-8 name length and offsets of each entry", async () => {
    const out = memorySink();
    const writer = ZipWriter.open(out.sink);
    await writer.addText("a.txt", "123456789");
    await writer.addText("é/ü.txt", "");
    await writer.finalize();
    const bytes = out.bytes();
    const view = new DataView(bytes.buffer);
    expect(view.getUint32(14, true)).toBe(0xcbf43926);
    expect(view.getUint32(18, true)).toBe(9);
    expect(view.getUint32(22, true)).toBe(9);
    const second = 30 + 5 + 9;
    expect(view.getUint16(second + 26, true)).toBe(new TextEncoder().encode("é/ü.txt").length);
    const end = bytes.length - 22;
    const directoryOffset = view.getUint32(end + 16, true);
    expect(directoryOffset).toBe(second + 30 + 9);
    expect(view.getUint32(end + 12, true)).toBe(end - directoryOffset);
    expect(view.getUint32(directoryOffset + 46 + 5 + 42, true)).toBe(second);
  });
});

describe("ZipWriter refusals and lifecycle", () => {
  it("refuses invalid names and leaves the writer usable", async () => {
    const out = memorySink();
    const writer = ZipWriter.open(out.sink);
    await expect(writer.addFile("///", new Uint8Array([1]))).rejects.toThrow("Chemin ZIP invalide : ///");
    await expect(writer.addFile("a..b/c", new Uint8Array([1]))).rejects.toThrow("Chemin ZIP invalide : a..b/c");
    const long = "x".repeat(65536);
    await expect(writer.addFile(long, new Uint8Array())).rejects.toThrow(`Nom de fichier trop long dans le ZIP : ${long}`);
    expect(out.writes).toHaveLength(0);
    await writer.addText("ok.txt", "ok");
    expect(out.writes).toHaveLength(2);
  });

  it("does not record an entry whose write failed", async () => {
    let failed = false;
    const out = memorySink((_, index) => index === 2 && !failed && (failed = true));
    const writer = ZipWriter.open(out.sink);
    await writer.addText("a", "1");
    await expect(writer.addText("b", "2")).rejects.toThrow("disque plein");
    await expect(writer.finalize()).resolves.toBeUndefined();
    // One central header (for "a") and the end record.
    const end = out.writes.at(-1)!;
    expect(new DataView(end.buffer).getUint16(8, true)).toBe(1);
    expect(new DataView(end.buffer).getUint32(16, true)).toBe(32);
  });

  it("finalizes once, refuses entries afterwards, and abort after finalize does nothing", async () => {
    const out = memorySink();
    const writer = ZipWriter.open(out.sink);
    await writer.finalize();
    await writer.finalize();
    await writer.abort();
    expect(out.writes).toHaveLength(1);
    expect(out.closedCount()).toBe(1);
    await expect(writer.addText("a", "b")).rejects.toThrow("Archive ZIP déjà finalisée.");
  });

  it("abort closes the sink once and ignores its error", async () => {
    const writer = ZipWriter.open({
      write: async () => undefined,
      close: async () => {
        throw new Error("close failed");
      },
    });
    await expect(writer.abort()).resolves.toBeUndefined();
    await expect(writer.addText("a", "b")).rejects.toThrow("Archive ZIP déjà finalisée.");
  });

  it("accepts 65536 entries and fails at finalize after writing the central directory", async () => {
    let writes = 0;
    let closed = false;
    const writer = ZipWriter.open({
      write: async () => {
        writes++;
      },
      close: async () => {
        closed = true;
      },
    });
    for (let i = 0; i < 65536; i++) await writer.addFile(`f${i}`, new Uint8Array());
    await expect(writer.finalize()).rejects.toThrow("Trop de fichiers pour le format ZIP classique.");
    expect(writes).toBe(65536 * 2);
    expect(closed).toBe(false);
    await writer.abort();
    expect(closed).toBe(true);
  });
});

describe("ZipWriter entries copied by the sink", () => {
  /** A sink that copies files itself like the host: prefix then data, offsets from what it holds. */
  function copyingSink(files: Record<string, Uint8Array>, changed: string[] = []) {
    const out = memorySink();
    let fillInWrites = 0;
    const sink: ZipSink = {
      ...out.sink,
      appendFiles: async (list, limits) => {
        const answers: AppendedFile[] = [];
        let total = 0;
        for (const { path, prefix } of list) {
          const data = files[path];
          if (!data) {
            answers.push({ error: `failed to open file at path: ${path}` });
            continue;
          }
          if (data.length > limits.maxSize || total + data.length > limits.maxTotal) {
            answers.push({ size: data.length, overLimit: true });
            break;
          }
          total += data.length;
          await out.sink.write(prefix);
          if (data.length > 0) await out.sink.write(data);
          answers.push({ size: data.length, crc32: crc32(data), ...(changed.includes(path) ? { changed: true as const } : {}) });
        }
        return answers;
      },
      writeAt: async (pieces) => {
        fillInWrites++;
        const whole = out.bytes();
        for (const { offset, bytes } of pieces) whole.set(bytes, offset);
        out.writes.splice(0, out.writes.length, whole);
      },
    };
    return { ...out, sink, fillInWrites: () => fillInWrites };
  }

  const files = {
    "/a": new TextEncoder().encode("123456789"),
    "/vide": new Uint8Array(),
    "/b": new Uint8Array(70_000).map((_, i) => (i * 7) % 256),
  };

  it("fills each header in after the copy, byte for byte as addFile writes it, leaving out what the sink could not open", async () => {
    const copied = copyingSink(files);
    const writer = ZipWriter.open(copied.sink);
    await writer.addText("export.json", "{}");
    const answers = await writer.addFilesFromPaths(
      [
        { path: "photos/a.jpg", source: "/a" },
        { path: "photos/absente.jpg", source: "/none" },
        { path: "\\photos\\vide.jpg", source: "/vide" },
      ],
      { maxSize: 1e9, maxTotal: 1e9 },
    );
    expect(answers.map((a) => ("error" in a ? "left out" : a.size))).toEqual([9, "left out", 0]);
    expect((await writer.addFilesFromPaths([{ path: "photos/b.jpg", source: "/b" }], { maxSize: 1e9, maxTotal: 1e9 }))[0]).toMatchObject({ size: 70_000 });
    await writer.addText("manifest.json", "{}");
    await writer.finalize();
    // The headers of both calls are filled in by one write.
    expect(copied.fillInWrites()).toBe(1);

    const direct = memorySink();
    const reference = ZipWriter.open(direct.sink);
    await reference.addText("export.json", "{}");
    await reference.addFile("photos/a.jpg", files["/a"]);
    await reference.addFile("photos/vide.jpg", files["/vide"]);
    await reference.addFile("photos/b.jpg", files["/b"]);
    await reference.addText("manifest.json", "{}");
    await reference.finalize();
    expect(hex(copied.bytes())).toBe(hex(direct.bytes()));
  });

  it("fails on a file that changed while it was copied, one over 4 GiB, a bad name, or a sink that cannot copy", async () => {
    const changed = ZipWriter.open(copyingSink(files, ["/b"]).sink);
    await expect(changed.addFilesFromPaths([{ path: "photos/a.jpg", source: "/a" }, { path: "photos/b.jpg", source: "/b" }], { maxSize: 1e9, maxTotal: 1e9 })).rejects.toThrow(
      "Fichier modifié pendant la sauvegarde : photos/b.jpg",
    );
    const huge = { size: 2 ** 32, overLimit: true as const };
    const overZip = ZipWriter.open({ ...memorySink().sink, appendFiles: async () => [huge], writeAt: async () => undefined });
    await expect(overZip.addFilesFromPaths([{ path: "v.mp4", source: "/v" }], { maxSize: 2 ** 40, maxTotal: 2 ** 40 })).rejects.toThrow("Fichier trop volumineux pour le format ZIP classique.");

    const untouched = copyingSink(files);
    await expect(ZipWriter.open(untouched.sink).addFilesFromPaths([{ path: "a", source: "/a" }, { path: "x/../y", source: "/b" }], { maxSize: 1e9, maxTotal: 1e9 })).rejects.toThrow(
      "Chemin ZIP invalide : x/../y",
    );
    expect(untouched.writes).toEqual([]);
    await expect(ZipWriter.open(memorySink().sink).addFilesFromPaths([{ path: "a", source: "/a" }], { maxSize: 9, maxTotal: 9 })).rejects.toThrow(
      "Cette sortie ZIP ne copie pas de fichier.",
    );
  });

  it("passes the limits on and records nothing for a file over them", async () => {
    const copied = copyingSink(files);
    const writer = ZipWriter.open(copied.sink);
    const answers = await writer.addFilesFromPaths(
      [
        { path: "a", source: "/a" },
        { path: "b", source: "/b" },
        { path: "c", source: "/a" },
      ],
      { maxSize: 70_000, maxTotal: 70_008 },
    );
    expect(answers).toEqual([{ size: 9, crc32: 0xcbf43926 }, { size: 70_000, overLimit: true }]);
    await writer.finalize();
    expect(execFileSync("python3", ["-c", "import sys, zipfile, io; print(zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read())).namelist())"], { input: copied.bytes() }).toString().trim()).toBe("['a']");
  });
});

describe("ZipWriter archives in standard readers", () => {
  it("are read back by unzip -t and Python's zipfile with every CRC matching", async () => {
    const out = memorySink();
    const writer = ZipWriter.open(out.sink);
    const random = new Uint8Array(300_000).map(() => Math.floor(Math.random() * 256));
    await writer.addText("export.json", JSON.stringify({ a: "é" }, null, 2));
    await writer.addFile("photos/p1.jpg", random);
    await writer.addFile("vide.txt", new Uint8Array());
    await writer.addText("dossier/Réunion chantier.txt", "Compte rendu — n°1\n");
    await writer.finalize();
    const folder = mkdtempSync(join(tmpdir(), "zipw-"));
    try {
      const file = join(folder, "a.zip");
      writeFileSync(file, out.bytes());
      expect(execFileSync("unzip", ["-t", file]).toString()).toContain("No errors detected");
      const script = [
        "import sys, zipfile, zlib",
        "z = zipfile.ZipFile(sys.argv[1])",
        "assert z.testzip() is None",
        "for i in z.infolist(): print(i.filename, i.file_size, format(zlib.crc32(z.read(i)), '08x'))",
      ].join("\n");
      const listing = execFileSync("python3", ["-c", script, file]).toString().trim().split("\n");
      expect(listing[1]).toBe(`photos/p1.jpg 300000 ${crc32(random).toString(16).padStart(8, "0")}`);
      expect(listing).toHaveLength(4);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
