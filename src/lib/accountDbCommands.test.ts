// The host's two account-database commands, called through the bridge of
// this worker's harness (the real C++ commands).
import { existsSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "../../ui/platform/bridge";
import { accountDbRelativePath } from "../../ui/data/account/accountPaths";
import { countRows, FIXTURE_TABLES, writeVersion1Fixture } from "../../ui/data/testing/fixtures";
import { harnessAppDataFolder } from "../../ui/data/testing/harnessDataHost";
import { columnNotNull } from "../../ui/data/testing/schemaDump";

const relativeDbPath = accountDbRelativePath("900");
const root = () => harnessAppDataFolder();

afterEach(() => {
  rmSync(join(root(), "accounts"), { recursive: true, force: true });
});

describe("account database commands of the host", () => {
  it("creates the database's folder and answers its absolute path, without creating the file", async () => {
    const answer = await invoke<string>("ensure_account_db_dirs", { relativeDbPath });
    expect(answer).toBe(join(root(), relativeDbPath));
    expect(statSync(join(root(), "accounts/u900")).isDirectory()).toBe(true);
    expect(existsSync(answer)).toBe(false);
    expect(await invoke<string>("repair_sync_cloud_schema", { relativeDbPath })).toBe(`skip:new:${answer}`);
    expect(existsSync(answer)).toBe(false);
  });

  it("creates the account's subfolders in the same call, refusing any that is not plain names before creating anything", async () => {
    const answer = await invoke<string>("ensure_account_db_dirs", { relativeDbPath, subfolders: ["photos", "cache/pdf-images"] });
    expect(answer).toBe(join(root(), relativeDbPath));
    for (const folder of ["photos", "cache", "cache/pdf-images"]) expect(statSync(join(root(), "accounts/u900", folder)).isDirectory()).toBe(true);
    rmSync(join(root(), "accounts"), { recursive: true, force: true });
    for (const bad of ["../u901", "/tmp/x", "a//b", "."]) {
      await expect(invoke("ensure_account_db_dirs", { relativeDbPath, subfolders: ["sync", bad] })).rejects.toBe(`invalid subfolder: ${bad}`);
    }
    await expect(invoke("ensure_account_db_dirs", { relativeDbPath, subfolders: "photos" })).rejects.toMatch(/subfolders/);
    expect(existsSync(join(root(), "accounts"))).toBe(false);
  });

  it("repairs an old database without losing a row", async () => {
    const file = join(root(), relativeDbPath);
    await writeVersion1Fixture(file);
    const before = await countRows(file, FIXTURE_TABLES);
    expect(await invoke<string>("repair_sync_cloud_schema", { relativeDbPath })).toBe(file);
    expect(await countRows(file, FIXTURE_TABLES)).toEqual(before);
    expect(await columnNotNull(file, "observations", "meeting_id")).toBe(false);
  });

  it("refuses a missing argument and a path that leaves the data folder", async () => {
    await expect(invoke("repair_sync_cloud_schema", {})).rejects.toMatch(/relativeDbPath/);
    await expect(invoke("ensure_account_db_dirs", { relativeDbPath: "../outside.db" })).rejects.toBe("invalid relativeDbPath: ../outside.db");
  });

  it("refuses a path spelt with a \".\" segment, an empty segment or a trailing \"/\", and creates nothing", async () => {
    for (const path of ["accounts/./u1/x.db", "accounts//u1/x.db", "accounts/u1/x.db/"]) {
      for (const command of ["ensure_account_db_dirs", "repair_sync_cloud_schema"]) {
        await expect(invoke(command, { relativeDbPath: path })).rejects.toBe(`invalid relativeDbPath: ${path}`);
      }
    }
    expect(existsSync(join(root(), "accounts"))).toBe(false);
  });
});
