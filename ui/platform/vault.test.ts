import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { openVault } from "./vault";

// A host that answers like the vault service, recording every call.
function fakeHost(answers: Record<string, unknown>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const fetchMock = vi.fn(async (url: string, init: { body: string }) => {
    const command = decodeURIComponent(url.slice("ipc://localhost/".length));
    calls.push({ command, args: JSON.parse(init.body) });
    if (command in answers) return new Response(JSON.stringify(answers[command]), { status: 200 });
    return new Response("client not found: x", { status: 400 });
  });
  return { calls, fetchMock };
}

describe("openVault", () => {
  const path = "/home/u/.local/share/fr.corvalinde.desktopvault.hold";
  beforeEach(() => {
    vi.stubGlobal("window", { __CORVALINDE_BRIDGE__: { endpoint: "ipc://localhost/" } });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("sends records as byte lists and gives them back as Uint8Array", async () => {
    const host = fakeHost({
      "plugin:vault|initialize": null,
      "plugin:vault|create_client": null,
      "plugin:vault|get_store_record": [116, 0, 255],
      "plugin:vault|save_store_record": null,
      "plugin:vault|save": null,
    });
    vi.stubGlobal("fetch", host.fetchMock);
    const vault = await openVault(path, "pass");
    await expect(vault.loadClient("corvalinde_auth")).rejects.toBe("client not found: x");
    const client = await vault.createClient("corvalinde_auth");
    expect(await client.get("cv_refresh_token")).toEqual(Uint8Array.from([116, 0, 255]));
    await client.insert("k", new TextEncoder().encode("é"));
    await vault.save();
    expect(host.calls.map((c) => c.command)).toEqual([
      "plugin:vault|initialize",
      "plugin:vault|load_client",
      "plugin:vault|create_client",
      "plugin:vault|get_store_record",
      "plugin:vault|save_store_record",
      "plugin:vault|save",
    ]);
    expect(host.calls[0].args).toEqual({ snapshotPath: path, password: "pass" });
    expect(host.calls[4].args).toEqual({ snapshotPath: path, client: "corvalinde_auth", key: "k", value: [195, 169] });
  });

  it("gives null for an absent record", async () => {
    const host = fakeHost({ "plugin:vault|initialize": null, "plugin:vault|load_client": null, "plugin:vault|get_store_record": null });
    vi.stubGlobal("fetch", host.fetchMock);
    const client = await (await openVault(path, "pass")).loadClient("corvalinde_auth");
    expect(await client.get("cv_refresh_token")).toBeNull();
  });
});
