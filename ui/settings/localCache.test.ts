// The cleanup on real files of the harness's account folder and on the
// web view's local storage.
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";

import { type RepoTestEnv, TEST_USER, useRepoTestEnvPerTest } from "../data/testing/repoTestEnv";
import { clearLocalCache } from "./localCache";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => {
  env = opened;
});
beforeEach(() => window.localStorage.clear());

function fillFolder(relative: string, files: number): void {
  const folder = join(env.root, relative);
  mkdirSync(folder, { recursive: true });
  for (let index = 0; index < files; index += 1) writeFileSync(join(folder, `f${index}.jpg`), "x");
}

describe("clearLocalCache", () => {
  it("removes each entry of the cache folder (a folder counts once), keeps the folder and every other file", async () => {
    fillFolder("cache/pdf-images", 40);
    fillFolder("cache/pdf-output", 3);
    const photo = env.writeAccountFile("photos/p1.jpg");
    const report = env.writeAccountFile("reports/r1.pdf");
    expect(await clearLocalCache(TEST_USER)).toEqual({ cacheEntriesRemoved: 2, draftKeysRemoved: 0 });
    expect(readdirSync(join(env.root, "cache"))).toEqual([]);
    expect([existsSync(photo), existsSync(report)]).toEqual([true, true]);
    // A second cleanup counts only what was made since.
    expect(await clearLocalCache(TEST_USER)).toEqual({ cacheEntriesRemoved: 0, draftKeysRemoved: 0 });
    env.writeAccountFile("cache/pdf-output/late.pdf");
    expect(await clearLocalCache(TEST_USER)).toEqual({ cacheEntriesRemoved: 1, draftKeysRemoved: 0 });
  });

  it("counts no entry and fails nowhere when the cache folder does not exist", async () => {
    expect(existsSync(join(env.root, "cache"))).toBe(true);
    expect(await clearLocalCache("4242")).toEqual({ cacheEntriesRemoved: 0, draftKeysRemoved: 0 });
  });

  it("removes the drafts of every meeting and account and leaves the other keys", async () => {
    const storage = window.localStorage;
    storage.setItem("cv-desktop-observation-draft:7:m1", "{}");
    storage.setItem("cv-desktop-observation-draft:m2", "{}");
    storage.setItem("cv-desktop-email-draft:9:m3", "{}");
    storage.setItem("cv.desktop.login.email", "marie@x.fr");
    storage.setItem("cv.desktop.update.dismissed:1.0.13", "1");
    expect(await clearLocalCache(null)).toEqual({ cacheEntriesRemoved: 0, draftKeysRemoved: 3 });
    expect(Object.keys({ ...storage }).sort()).toEqual(["cv.desktop.login.email", "cv.desktop.update.dismissed:1.0.13"]);
  });

  it("without a user leaves the cache folder alone", async () => {
    fillFolder("cache/pdf-images", 2);
    expect(await clearLocalCache(null)).toEqual({ cacheEntriesRemoved: 0, draftKeysRemoved: 0 });
    expect(readdirSync(join(env.root, "cache/pdf-images"))).toHaveLength(2);
  });
});
