// Open files through the host's bridge, on a harness of its own (its open
// descriptors are counted): what a page held open is closed when the page
// reloads and when the account signs out, and the old ids are refused.
import { mkdirSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { unbindAccountDb } from "../../ui/data/account/accountDb";
import { create, open, type ReadingHandle } from "../../ui/platform/fs";
import { startHarness, type StartedHarness } from "./harness.mjs";

let host: StartedHarness;
const CONTENT = new Uint8Array(Array.from({ length: 70000 }, (_, i) => (i * 7) % 251));
const inConfig = { baseDir: "AppConfig" } as const;

beforeAll(async () => {
  host = await startHarness();
  const folder = join(host.folders.data, "fr.corvalinde.desktop");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "archive.zip"), CONTENT);
});
afterAll(async () => {
  await host?.stop();
});

/** The calls from now on are those of the page `page` of this test's harness. */
function becomePage(page: string) {
  window.__CORVALINDE_BRIDGE__ = { endpoint: `${host.url}/ipc/`, headers: { "X-Harness-Token": host.token, "X-Corvalinde-Page": page } };
}
/** The harness's open descriptors of files in the application data folder (its sockets come and go with the calls). */
function openDescriptors(): number {
  const folder = join(host.folders.data, "fr.corvalinde.desktop");
  const targets = readdirSync(`/proc/${host.pid}/fd`).map((fd) => {
    try {
      return readlinkSync(`/proc/${host.pid}/fd/${fd}`);
    } catch {
      return ""; // closed meanwhile
    }
  });
  return targets.filter((target) => target.startsWith(`${folder}/`)).length;
}
const refusal = (rid: number) => `resource id ${rid} is invalid`;

async function readAt(handle: ReadingHandle, offset: number, length: number) {
  await handle.seek(offset, 0);
  return handle.read(length);
}

describe("files a page holds open", () => {
  it("are closed when the page reloads; their ids are refused to the next page and the late calls of the old one", async () => {
    becomePage("first");
    const before = openDescriptors();
    const handles = await Promise.all(Array.from({ length: 150 }, () => open("archive.zip", inConfig)));
    const written = await create("export.zip", inConfig);
    expect(openDescriptors()).toBe(before + 151);
    expect(await readAt(handles[120], 60000, 4)).toEqual(CONTENT.subarray(60000, 60004));

    // The browser loads the document again, as a reload does.
    const reload = await fetch(`${host.url}/`, { headers: { "Sec-Fetch-Dest": "document" } });
    expect(reload.ok).toBe(true);
    expect(openDescriptors()).toBe(before);

    becomePage("second");
    for (const handle of [handles[0], handles[120], handles[149]]) {
      await expect(handle.read(1)).rejects.toBe(refusal(handle.rid));
    }
    await expect(written.write(new Uint8Array([1]))).rejects.toBe(refusal(written.rid));
    const next = await open("archive.zip", inConfig);
    expect(next.rid).toBeGreaterThan(written.rid);
    expect(await readAt(next, 3, 2)).toEqual(CONTENT.subarray(3, 5));

    becomePage("first");
    await expect(handles[5].read(1)).rejects.toBe(refusal(handles[5].rid));
    await expect(open("archive.zip", inConfig)).rejects.toBe("the page that made this call is gone");
    expect(openDescriptors()).toBe(before + 1);
    becomePage("second");
    await next.close();
    expect(openDescriptors()).toBe(before);
  });

  it("are closed at a sign-out, those still being opened too; the page's later handles work", async () => {
    becomePage("third");
    const before = openDescriptors();
    const handles = await Promise.all(Array.from({ length: 40 }, () => open("archive.zip", inConfig)));
    const written = await create("export.zip", inConfig);
    expect(await readAt(handles[30], 100, 3)).toEqual(CONTENT.subarray(100, 103));

    // The sign-out starts while the open is under way: nothing awaited between
    // them, so its id arrives after the held handles were closed.
    const opening = open("archive.zip", inConfig);
    const signingOut = unbindAccountDb();
    await signingOut;
    const late = await opening;

    expect(openDescriptors()).toBe(before);
    for (const handle of [handles[0], handles[30], late]) {
      await expect(handle.read(1)).rejects.toBe(refusal(handle.rid));
    }
    await expect(written.write(new Uint8Array([1]))).rejects.toBe(refusal(written.rid));
    const after = await open("archive.zip", inConfig);
    expect(await readAt(after, 0, 2)).toEqual(CONTENT.subarray(0, 2));
    await after.close();
    expect(openDescriptors()).toBe(before);
  });
});
