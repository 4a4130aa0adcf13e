// The application card's update check against the fake cloud's version sources.
import { cleanup, configure, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { harnessControl } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";
import { useDemoCloud } from "../shell/testing/cloudTestEnv";
import { AboutSection } from "./AboutSection";

configure({ asyncUtilTimeout: 10_000 });

const cloud = useDemoCloud();
afterEach(() => cleanup());

async function check() {
  render(<AboutSection />);
  fireEvent.click(screen.getByRole("button", { name: "Vérifier les mises à jour" }));
  await screen.findByRole("button", { name: "Vérifier les mises à jour" });
}

describe("AboutSection", () => {
  it("shows the version and the API, and no download when the published version is the running one", async () => {
    await check();
    expect(screen.getByText("1.0.12")).toBeTruthy();
    expect(screen.getByText("http://127.0.0.1:8000")).toBeTruthy();
    expect(screen.getByText("Vous utilisez la version la plus récente publiée.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Télécharger/ })).toBeNull();
    expect(screen.getByText("Consultez le site Corvalinde pour les notes de version.")).toBeTruthy();
  });

  it("offers a newer version; without a download address the button opens the site's installer", async () => {
    await cloud.control.setPublic({ desktopLatest: { version: "1.1.0" } });
    await check();
    expect(screen.getByText("Une version plus récente est disponible (1.1.0).")).toBeTruthy();
    const opened = () => harnessControl(harness, "opener.opened");
    fireEvent.click(screen.getByRole("button", { name: "Télécharger 1.1.0" }));
    await expect.poll(opened, { timeout: 10_000 }).toEqual([{ operation: "open_url", target: "http://127.0.0.1:8000/downloads/Corvalinde-setup.exe" }]);
    fireEvent.click(screen.getByRole("button", { name: "Ouvrir le site Corvalinde" }));
    await expect.poll(opened, { timeout: 10_000 }).toEqual([{ operation: "open_url", target: "http://127.0.0.1:8000" }]);
  });
});
