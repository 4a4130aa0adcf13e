// The stylesheet, the shared components, the home dashboard and the update
// prompt in Chromium, on the harness with its real services, and the update
// check over the wire against the fake cloud. Screenshots go to test-results/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { fakeCloudControl } from "../fake-cloud/control-client.mjs";
import { harnessControl } from "../harness/harness.mjs";
import { startFakeCloud } from "../fake-cloud/server.mjs";
import { openGallery } from "./frame-gallery/gallery.mjs";

mkdirSync("test-results", { recursive: true });

/** The computed value of each CSS property of the first element matching `selector`. */
function computed(page, selector, properties) {
  return page.locator(selector).first().evaluate((element, names) => {
    const style = getComputedStyle(element);
    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
  }, properties);
}

describe("components and frame", () => {
  let program;
  before(async () => {
    program = await openGallery("email=" + encodeURIComponent("responsable.travaux.batiment.lyon-est@entreprise-generale-exemple.fr"));
  });
  after(() => program?.close());

  test("render with the stylesheet: tokens, typography, icons hidden from screen readers", async () => {
    const { page } = program;
    await page.getByRole("heading", { level: 1, name: "Chantiers" }).waitFor();
    await page.screenshot({ path: "test-results/frame-components.png" });
    assert.deepEqual(await computed(page, "html", ["--cv-primary", "font-size", "background-color"]), {
      "--cv-primary": "#0b3456",
      "font-size": "14px",
      "background-color": "rgb(226, 237, 244)",
    });
    assert.equal((await computed(page, ".app-sidebar", ["width"])).width, "240px");
    assert.equal((await computed(page, ".app-topbar", ["height"])).height, "56px");
    const hiddenIcons = await page.locator("svg").evaluateAll((icons) => icons.every((icon) => icon.getAttribute("aria-hidden") === "true"));
    assert.equal(hiddenIcons, true);
    assert.equal(await page.getByRole("button", { name: "Déconnexion" }).count(), 1);
  });

  test("a long e-mail address is cut with an ellipsis and keeps the badge and button in the bar", async () => {
    const { page } = program;
    const user = page.locator(".app-topbar__user");
    const box = await user.boundingBox();
    assert.equal(box.width, 220);
    assert.equal((await computed(page, ".app-topbar__user", ["text-overflow"]))["text-overflow"], "ellipsis");
    const bar = await page.locator(".app-topbar").boundingBox();
    const logout = await page.getByRole("button", { name: "Déconnexion" }).boundingBox();
    assert.ok(logout.x + logout.width <= bar.x + bar.width, "the sign-out button stays inside the bar");
    assert.equal(await page.getByText("v1.0.12", { exact: true }).isVisible(), true);
  });

  test("a dialog covers the sidebar and the top bar", async () => {
    const { page } = program;
    await page.getByRole("button", { name: "Archiver" }).click();
    const dialog = page.getByRole("dialog", { name: "Archiver le chantier ?" });
    await dialog.waitFor();
    await page.screenshot({ path: "test-results/frame-dialog.png" });
    assert.deepEqual(await computed(page, ".cv-dialog-backdrop", ["position", "z-index", "top", "left", "width", "height"]), {
      position: "fixed",
      "z-index": "1000",
      top: "0px",
      left: "0px",
      width: "1280px",
      height: "800px",
    });
    // A click on the sidebar lands on the backdrop, which cancels.
    await page.mouse.click(100, 300);
    await dialog.waitFor({ state: "detached" });
  });

  test("narrow windows: the split view becomes one column below 900px", async () => {
    const { page } = program;
    const columns = async () => (await computed(page, ".cv-split", ["grid-template-columns"]))["grid-template-columns"].split(" ").length;
    assert.equal(await columns(), 2);
    await page.setViewportSize({ width: 899, height: 800 });
    assert.equal(await columns(), 1);
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test("the families of later pages: sign-in card, fields, feedback, lists, chips, tables", async () => {
    const { page, open } = program;
    await open("view=families");
    await page.getByRole("heading", { level: 1, name: "Corvalinde" }).waitFor();
    await page.screenshot({ path: "test-results/frame-families.png" });
    const email = page.getByLabel("Email");
    await email.focus();
    assert.deepEqual(await computed(page, ".cv-field input[type=email]", ["outline-color", "border-color", "font-size"]), {
      "outline-color": "rgb(214, 230, 240)",
      "border-color": "rgb(11, 52, 86)",
      "font-size": "14px",
    });
    assert.equal((await computed(page, ".cv-selectable-chip:disabled", ["opacity"])).opacity, "0.55");
  });

  test("a full-window loading state", async () => {
    const { page, open } = program;
    await open("view=loading");
    const status = page.getByRole("status");
    await status.waitFor();
    assert.equal(await status.textContent(), "Chargement…");
    const box = await status.boundingBox();
    assert.equal(box.height, 800);
    // Outside the frame (the start-up's screen): the spinner and its label hidden for the first half second (a
    // start that takes less paints nothing before its first page), then shown still, drawing no frame.
    const spinner = await computed(page, ".cv-spinner", ["animation-name"]);
    assert.equal(spinner["animation-name"], "cv-spinner-show");
    assert.equal((await computed(page, ".cv-state-screen > span", ["animation-name"]))["animation-name"], "cv-label-show");
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".cv-spinner")).opacity === "1");
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".cv-state-screen > span")).visibility === "visible");
    await page.screenshot({ path: "test-results/frame-loading.png" });
  });
});

describe("home dashboard", () => {
  let program;
  before(async () => {
    program = await openGallery("view=home");
  });
  after(() => program?.close());

  test("greets and counts from the account's database", async () => {
    const { page } = program;
    await page.getByRole("heading", { level: 2, name: "Bonjour, Marie Curie" }).waitFor();
    const tiles = page.locator(".cv-metric");
    await page.waitForFunction(() => [...document.querySelectorAll(".cv-metric__value")].every((v) => v.textContent !== "…"));
    assert.deepEqual(await tiles.allTextContents(), ["2Chantiers actifs", "3Réunions locales", "2Entreprises"]);
    await page.screenshot({ path: "test-results/frame-home.png" });
  });
});

describe("update prompt over the wire", () => {
  let cloud;
  let control;
  before(async () => {
    cloud = await startFakeCloud({ port: 8000 });
    control = fakeCloudControl(cloud.url);
  });
  after(() => cloud?.close());

  const publish = (version, downloadUrl = "https://www.corvalinde.fr/downloads/Corvalinde-setup.exe") =>
    control.setPublic({ desktopLatest: { version, downloadUrl, releasePageUrl: "https://www.corvalinde.fr/application-pc" } });

  test("a newer version is offered 2.5 s after start-up; « Plus tard » holds for that version only", async () => {
    await control.reset();
    await publish("1.0.13");
    const program = await openGallery("view=update");
    try {
      const { page, open } = program;
      const started = Date.now();
      const dialog = page.getByRole("dialog", { name: "Mise à jour disponible" });
      await dialog.waitFor({ timeout: 10_000 });
      assert.ok(Date.now() - started >= 2_400, "not before the start-up delay");
      assert.match(await dialog.textContent(), /Une nouvelle version de Corvalinde Desktop \(1\.0\.13\) est disponible\./);
      await page.screenshot({ path: "test-results/frame-update-prompt.png" });
      const asked = await control.requests("/api/desktop/latest");
      assert.equal(asked.length, 1);
      assert.equal(asked[0].headers.accept, "application/json");
      assert.equal(asked[0].headers.authorization, undefined);
      assert.equal(asked[0].headers["x-client-platform"], undefined);

      await page.getByRole("button", { name: "Plus tard" }).click();
      await dialog.waitFor({ state: "detached" });
      await open("view=update");
      await page.waitForTimeout(3_500);
      assert.equal(await dialog.count(), 0, "1.0.13 is not offered again");

      await publish("1.0.14");
      await open("view=update");
      await page.getByRole("dialog", { name: "Mise à jour disponible" }).getByText(/\(1\.0\.14\)/).waitFor({ timeout: 10_000 });
    } finally {
      await program.close();
    }
  });

  test("« Télécharger » hands the https link to the browser", async () => {
    await control.reset();
    await publish("2.0.0", "https://telechargement.corvalinde.fr/Corvalinde-setup-2.0.0.exe");
    const program = await openGallery("view=update");
    try {
      const { page, harness } = program;
      await page.getByRole("button", { name: "Télécharger" }).click({ timeout: 10_000 });
      await page.getByRole("dialog").waitFor({ state: "detached" });
      const opened = await harnessControl(harness, "opener.opened");
      assert.deepEqual(opened, [{ operation: "open_url", target: "https://telechargement.corvalinde.fr/Corvalinde-setup-2.0.0.exe" }]);
    } finally {
      await program.close();
    }
  });

  test("nothing is offered when every source fails, or when the link is not https and no https one is known", async () => {
    await control.reset();
    await control.addFault({ kind: "status", path: "/api/desktop/latest", status: 503, times: 10 });
    await control.addFault({ kind: "drop", path: "/downloads/desktop-latest.json", times: 10 });
    await control.setPublic({ version: null });
    const program = await openGallery("view=update");
    try {
      const { page, open } = program;
      await page.waitForTimeout(3_500);
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.equal((await control.requests("/api/version")).length, 1, "the three sources were tried");

      // A development build's own installer link is plain http: never offered.
      await control.clearFaults();
      await publish("1.0.13", "http://127.0.0.1:8000/downloads/Corvalinde-setup.exe");
      await open("view=update");
      await page.waitForTimeout(3_500);
      assert.equal(await page.getByRole("dialog").count(), 0);
    } finally {
      await program.close();
    }
  });
});
