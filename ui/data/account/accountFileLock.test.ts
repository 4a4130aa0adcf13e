import { describe, expect, it } from "vitest";
import { withExclusiveAccountFileLock, withSharedAccountFileLock } from "./accountFileLock";

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the account file lock", () => {
  it("lets writers share it, keeps the clean-up alone, and starts requests in arrival order", async () => {
    const log: string[] = [];
    const first = gate();
    const cleanUp = gate();
    const writer = (name: string) =>
      withSharedAccountFileLock(async () => {
        log.push(`${name} starts`);
        await first.opened;
        log.push(`${name} ends`);
      });
    const writerA = writer("A");
    const writerB = writer("B");
    const exclusive = withExclusiveAccountFileLock(async () => {
      log.push("clean-up starts");
      await cleanUp.opened;
      log.push("clean-up ends");
    });
    const writerC = withSharedAccountFileLock(async () => {
      log.push("C runs");
    });
    await turn();
    expect(log).toEqual(["A starts", "B starts"]);
    first.open();
    await Promise.all([writerA, writerB]);
    await turn();
    expect(log).toEqual(["A starts", "B starts", "A ends", "B ends", "clean-up starts"]);
    cleanUp.open();
    await Promise.all([exclusive, writerC]);
    expect(log.slice(-2)).toEqual(["clean-up ends", "C runs"]);
  });

  it("is given back when the function fails", async () => {
    await expect(withExclusiveAccountFileLock(async () => Promise.reject(new Error("échec")))).rejects.toThrow("échec");
    await expect(withSharedAccountFileLock(async () => "suite")).resolves.toBe("suite");
  });
});
