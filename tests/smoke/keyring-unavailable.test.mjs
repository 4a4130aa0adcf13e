// Signing in when the desktop's keyring cannot keep the sign-in, in the real
// window: once with no Secret Service on the session bus, once with a keyring
// that refuses (a fresh gnome-keyring with no unlocked collection, whose
// prompt cannot be shown). Each time the sign-in lands on the home page with
// the notice that it will not be remembered, and no token or password is
// written in the clear. Screenshots: test-results/window-keyring-*.png.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEMO_ACCOUNT, startFakeCloud } from "../fake-cloud/server.mjs";
import { startProgramSession } from "./webdriver.mjs";

mkdirSync("test-results", { recursive: true });

const NOTICE = "Votre connexion ne sera pas mémorisée sur cet ordinateur";
const field = (label) => `//label[contains(normalize-space(.), "${label}")]//input`;
const signInButton = `//button[normalize-space(.)="Se connecter"]`;

let cloud;
const cleanups = [];
before(async () => {
  cloud = await startFakeCloud({ port: 8000, demo: true });
});
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  await cloud?.close();
});

/**
 * A session bus of our own that activates nothing: no Secret Service and no
 * keyring prompter can be started on it by D-Bus activation.
 */
async function privateBus(scratch) {
  const config = join(scratch, "bus.conf");
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${scratch}</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const daemon = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "inherit"] });
  cleanups.push(() => daemon.kill("SIGTERM"));
  const address = await new Promise((resolve, reject) => {
    daemon.stdout.once("data", (chunk) => resolve(String(chunk).trim()));
    daemon.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code})`)));
  });
  return address;
}

/** A gnome-keyring (secrets only) on `address`, never unlocked: it holds no collection it could store into. */
async function lockedKeyring(address, scratch) {
  const runtime = join(scratch, "keyring-runtime");
  mkdirSync(runtime, { mode: 0o700 });
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--components=secrets"], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: join(scratch, "keyring-home"), XDG_RUNTIME_DIR: runtime },
    stdio: "ignore",
  });
  cleanups.push(() => keyring.kill("SIGTERM"));
  const owned = () =>
    new Promise((resolve) => {
      const query = spawn("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"], {
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
      });
      let out = "";
      query.stdout.on("data", (chunk) => (out += chunk));
      query.on("exit", () => resolve(out.includes("true")));
    });
  for (let tries = 0; !(await owned()); tries++) {
    assert.ok(tries < 100, "the keyring did not appear on the bus");
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Every file under `folder` that holds one of `secrets`, as "<path>: <secret kind>". */
function filesHolding(folder, secrets) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const info = statSync(path, { throwIfNoEntry: false });
      if (!info) continue;
      if (info.isDirectory()) walk(path);
      else if (info.isFile()) {
        const bytes = readFileSync(path);
        for (const [kind, secret] of Object.entries(secrets)) if (bytes.includes(secret)) found.push(`${path}: ${kind}`);
      }
    }
  };
  walk(folder);
  return found;
}

async function signInLandsHomeWithTheNotice(name, prepareBus) {
  const scratch = mkdtempSync(join(tmpdir(), "corvalinde-keyring-"));
  cleanups.push(() => rmSync(scratch, { recursive: true, force: true }));
  const address = await privateBus(scratch);
  await prepareBus(address, scratch);
  const home = join(scratch, "home");
  mkdirSync(home);
  const session = await startProgramSession({ home, env: { DBUS_SESSION_BUS_ADDRESS: address } });
  try {
    await session.waitForXPath(signInButton, 30_000);
    await session.typeXPath(field("Email"), DEMO_ACCOUNT.email);
    await session.typeXPath(field("Mot de passe"), DEMO_ACCOUNT.password);
    const started = Date.now();
    await session.clickXPath(signInButton);
    await session.waitForXPath(`//h2[normalize-space(.)="Bonjour, Camille Demo"]`, 60_000);
    console.log(`${name}: home page ${Date.now() - started} ms after the click`);
    const notice = await session.waitForXPath(`//*[@role="status"][contains(., "${NOTICE}")]`);
    assert.equal(new URL(await session.url()).pathname, "/");
    assert.doesNotMatch(await session.execute("return document.body.innerText;"), /keyring|Object does not exist/);
    writeFileSync(`test-results/window-keyring-${name}.png`, Buffer.from(await session.screenshot(), "base64"));
    // Said once: closed, it stays closed while the user goes on.
    await session.clickElement(await session.find(`//*[@role="status"]//button[@aria-label="Fermer le message"]`));
    await session.clickXPath(`//nav//a[normalize-space(.)="Chantiers"]`);
    await session.waitForXPath(`//a[@aria-current="page"][normalize-space(.)="Chantiers"]`);
    await session.waitForXPath(`//*[normalize-space(.)="Aucun chantier"]`);
    assert.equal(await session.execute(`return document.body.innerText.includes(${JSON.stringify(NOTICE)});`), false);
  } finally {
    await session.close();
  }
  // Tokens issued by the cloud start with "fca_" (access) and "fcr_" (refresh).
  assert.deepEqual(filesHolding(home, { "access token": "fca_", "refresh token": "fcr_", password: DEMO_ACCOUNT.password }), []);
}

test("without a Secret Service on the session bus, the sign-in goes on for this run and says so", async () => {
  await signInLandsHomeWithTheNotice("no-secret-service", async () => undefined);
});

test("with a keyring that refuses to store, the sign-in goes on for this run and says so", async () => {
  await signInLandsHomeWithTheNotice("refused", lockedKeyring);
});
