import { afterEach, describe, expect, it } from "vitest";
import { isSyncHeld, setSyncHolder, whenSyncReleased, withSyncHeld } from "./syncHold";

afterEach(() => setSyncHolder(null));

describe("withSyncHeld", () => {
  it("stops the synchronisation around the flow and starts it again only when it was on, even after a failure", async () => {
    const log: string[] = [];
    const holder = (wasOn: boolean) => ({
      hold: async () => (log.push("hold"), wasOn),
      release: async (on: boolean) => void log.push(`release ${on}`),
    });
    setSyncHolder(holder(true));
    await expect(withSyncHeld(async () => (log.push("flow"), 7))).resolves.toBe(7);
    setSyncHolder(holder(false));
    await expect(withSyncHeld(async () => Promise.reject(new Error("échec")))).rejects.toThrow("échec");
    expect(log).toEqual(["hold", "flow", "release true", "hold", "release false"]);
  });

  it("holds once for flows that overlap, and lets the waiting runs go when the last one ends", async () => {
    const log: string[] = [];
    setSyncHolder({ hold: async () => (log.push("hold"), true), release: async (on) => void log.push(`release ${on}`) });
    let endExport = () => undefined as void;
    const exporting = withSyncHeld(() => new Promise<void>((resolve) => (endExport = resolve)));
    const restoring = withSyncHeld(async () => void log.push("restore"));
    const waiting = whenSyncReleased().then(() => log.push("run"));
    await restoring;
    expect(isSyncHeld()).toBe(true);
    endExport();
    await exporting;
    await waiting;
    expect(isSyncHeld()).toBe(false);
    expect(log).toEqual(["hold", "restore", "release true", "run"]);
  });

  it("stops the synchronisation for a flow that starts while it is being started again only once that start has ended", async () => {
    const log: string[] = [];
    let endStart = () => undefined as void;
    setSyncHolder({
      hold: async () => (log.push("hold"), true),
      // The first start again takes until `endStart`; later ones end at once.
      release: () => (log.push("start"), log.includes("started") ? Promise.resolve() : new Promise<void>((resolve) => (endStart = () => (log.push("started"), resolve())))),
    });
    const exporting = withSyncHeld(async () => void log.push("export"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    const restoring = withSyncHeld(async () => void log.push("restore"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    endStart();
    await exporting;
    await restoring;
    expect(log).toEqual(["hold", "export", "start", "started", "hold", "restore", "start"]);
  });

  it("runs the flow alone when no engine is installed", async () => {
    await expect(withSyncHeld(async () => "ok")).resolves.toBe("ok");
  });
});
