// The diagnostic report against the fake cloud and a real account database,
// compared with golden texts (the computer's name, the account folder and the
// log times vary and are put in place by the test).
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { hostname } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";

import { openRepoTestEnv, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { useDemoCloud } from "../shell/testing/cloudTestEnv";
import type { SyncSnapshot } from "../sync/syncEngine";
import { syncLog } from "../sync/syncLog";
import { buildDiagnosticReport, copyDiagnosticReport, probeApiHealth, type DiagnosticReportInput } from "./diagnosticReport";

const cloud = useDemoCloud();
let env: RepoTestEnv | null = null;
afterEach(async () => {
  await env?.dispose();
  env = null;
  vi.unstubAllGlobals();
});

const GENERATED_AT = new Date("2026-12-17T08:30:05.123Z");
const NOBODY: DiagnosticReportInput = { userId: null, organizationId: null, emailVerified: null, syncSnapshot: null, localDbError: null, accountStoragePath: null };

/** The report with the computer's name, the account folder and the log times replaced by markers. */
async function report(input: DiagnosticReportInput): Promise<string> {
  let text = await buildDiagnosticReport(input, () => GENERATED_AT);
  text = text.replaceAll(`PC ${hostname()}`, "PC <poste>");
  if (env) text = text.replaceAll(env.root, "<dossier compte>");
  return text.replace(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z /gm, "<heure> ");
}

/** Compares with the golden file; UPDATE_GOLDEN=1 writes it. */
function expectGolden(name: string, text: string): void {
  const path = join(__dirname, "testdata", `diagnostic-${name}.txt`);
  if (process.env.UPDATE_GOLDEN === "1" || !existsSync(path)) writeFileSync(path, text);
  expect(text).toBe(readFileSync(path, "utf8"));
  expect(text).not.toContain("\r");
  expect(text.endsWith("\n")).toBe(false);
}

const fullSnapshot: SyncSnapshot = {
  lastSyncAt: "2026-12-16T17:45:00.000Z",
  lastSyncError: "Réseau indisponible",
  pendingCount: 0,
  queueAutoPaused: true,
  cloudStatus: { organizationId: 1, forceRelogin: true, storage: { usedMb: 12.34, quotaMb: 500 } },
};

// The log is the program's one ring: the cases run in this order.
describe("the diagnostic report", () => {
  it("with nobody signed in and no snapshot; an empty bind error writes no line", async () => {
    expectGolden("nobody", await report(NOBODY));
    expectGolden("nobody", await report({ ...NOBODY, localDbError: "" }));
  });

  it("with the network down: the health reads 'erreur réseau'", async () => {
    await cloud.control.addFault({ kind: "drop", path: "/api/health" });
    expectGolden("network-down", await report(NOBODY));
  });

  it("with everything filled, and neither an e-mail address nor a token from the log", async () => {
    env = await openRepoTestEnv();
    syncLog.info("Push terminé", { pushed: 3 });
    syncLog.warn("Pull lent", { email: "marie.curie@entreprise.fr", durationMs: 5100 });
    syncLog.error("Refus du serveur pour marie.curie@entreprise.fr", { access: "eyJhbGciOi.secret", Authorization: "Bearer eyJabc" });
    syncLog.info("Réponse Bearer eyJhbGciOiJIUzI1NiJ9.payload reçue");
    syncLog.info("Pull terminé");
    const text = await report({ userId: 7, organizationId: 1, emailVerified: false, syncSnapshot: fullSnapshot, localDbError: "Base verrouillée", accountStoragePath: env.root });
    expectGolden("full", text);
    expect(text).not.toMatch(/@|eyJ/);
  });

  it("with a long log: the 80 newest lines, oldest first", async () => {
    for (let line = 1; line <= 230; line += 1) syncLog.info(`Ligne ${line}`);
    const text = await report({ ...NOBODY, syncSnapshot: { ...fullSnapshot, cloudStatus: null, lastSyncError: null, lastSyncAt: null, pendingCount: 4, queueAutoPaused: false } });
    expectGolden("long-log", text);
    const logLines = text.slice(text.indexOf("[Logs sync récents]\n") + 20).split("\n");
    expect(logLines).toHaveLength(80);
    expect([logLines[0], logLines[79]]).toEqual(["<heure> [INFO] Ligne 151", "<heure> [INFO] Ligne 230"]);
  });
});

describe("probeApiHealth", () => {
  it.each<[string, () => Promise<unknown>, { health: string; apiVersion: string }, string[]]>([
    ["health 503: unavailable, the version still asked", () => cloud.control.addFault({ kind: "status", path: "/api/health", status: 503 }), { health: "indisponible", apiVersion: "1.0.12" }, ["/api/health 503", "/api/version 200"]],
    ["health without status: ok; version with only api", () => cloud.control.setPublic({ health: {}, version: { api: "v2" } }), { health: "ok", apiVersion: "v2" }, ["/api/health 200", "/api/version 200"]],
    ["health 200, version dropped: network error", () => cloud.control.addFault({ kind: "drop", path: "/api/version" }), { health: "erreur réseau", apiVersion: "—" }, ["/api/health 200", "/api/version null"]],
    ["a body that is not JSON: network error", () => cloud.control.addFault({ kind: "status", path: "/api/health", status: 200, rawBody: "<html>" }), { health: "erreur réseau", apiVersion: "—" }, ["/api/health 200"]],
  ])("%s", async (_name, arrange, expected, requests) => {
    await arrange();
    expect(await probeApiHealth()).toEqual(expected);
    const logged = await cloud.control.requests();
    expect(logged.map((r) => `${r.path} ${r.status}`)).toEqual(requests);
    for (const request of logged) {
      expect(request.headers.accept).toBe("application/json");
      expect(request.headers.authorization).toBeUndefined();
    }
  });
});

describe("copyDiagnosticReport", () => {
  it("starts the clipboard write at once with an item that waits for the report; a refusal is the failure", async () => {
    const items: Array<Record<string, Promise<Blob>>> = [];
    class RecordedItem {
      constructor(readonly parts: Record<string, Promise<Blob>>) {
        items.push(parts);
      }
    }
    const write = vi.fn(async (_items: unknown[]) => undefined);
    vi.stubGlobal("ClipboardItem", RecordedItem);
    vi.stubGlobal("navigator", { clipboard: { write } });
    const copy = copyDiagnosticReport(NOBODY);
    // Written in the same turn as the click, before the report's checks answered.
    expect(write).toHaveBeenCalledTimes(1);
    await copy;
    const blob = await items[0]["text/plain"];
    expect(blob.type).toBe("text/plain");
    expect(await blob.text()).toMatch(/^=== Corvalinde Desktop — diagnostic ===\nGénéré le: /);
    write.mockRejectedValueOnce(new Error("The request is not allowed by the user agent."));
    await expect(copyDiagnosticReport(NOBODY)).rejects.toThrow("The request is not allowed by the user agent.");
  });

  it("uses the text write where the web view has no clipboard items", async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await copyDiagnosticReport(NOBODY);
    expect(writeText.mock.calls[0][0]).toContain("[Logs sync récents]");
  });

  it("falls back on the copy command over a hidden field, removed afterwards; a refused copy fails with 'Copie impossible.'", async () => {
    vi.stubGlobal("navigator", {});
    let copied = "";
    const execCommand = vi.fn(() => {
      copied = (document.activeElement as HTMLTextAreaElement).value;
      return true;
    });
    Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
    await copyDiagnosticReport(NOBODY);
    expect(execCommand).toHaveBeenCalledWith("copy");
    expect(copied).toContain("[Logs sync récents]");
    expect(document.querySelector("textarea")).toBeNull();
    execCommand.mockReturnValueOnce(false);
    await expect(copyDiagnosticReport(NOBODY)).rejects.toThrow("Copie impossible.");
    expect(document.querySelector("textarea")).toBeNull();
  });
});
