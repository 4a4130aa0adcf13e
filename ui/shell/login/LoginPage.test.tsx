// The sign-in page on the real provider, the fake cloud and the harness's
// user-verification service with its scripted consent (available or not,
// allowing or cancelling) and its real protected-data store.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { harnessControl, waitForOpened } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";
import { unbindAccountDb } from "../../data/account/accountDb";
import { setDataHost } from "../../data/db/dataHost";
import { createHarnessDataHost, type HarnessDataHost } from "../../data/testing/harnessDataHost";
import { getData, hasData, setData } from "../../platform/biometry";
import { AuthProvider } from "../auth/AuthProvider";
import { EMAIL_HINT_KEY, saveLogin } from "../auth/savedLogin";
import { DEMO_CREDENTIALS, useDemoCloud } from "../testing/cloudTestEnv";
import { LoginPage } from "./LoginPage";

const cloud = useDemoCloud();
const SAVED = { domain: "fr.corvalinde.desktop", name: "saved-login-v1" };
let dataHost: HarnessDataHost;

const consent = (script: { available: boolean; answer?: "allow" | "cancel" | "deny" }) => harnessControl(harness, "biometry.script", script);
const prompts = () => harnessControl(harness, "biometry.prompts") as Promise<{ reason: string; cancelTitle: string }[]>;
const storedLogin = async () =>
  (await hasData(SAVED)) ? JSON.parse((await getData({ ...SAVED, reason: "test" })).data) : null;

/** The sign-in page as the guard opens it; the signed-in page at / and /companies/C names itself. */
async function openLogin(from?: string) {
  const router = createMemoryRouter(
    [
      { path: "/login", element: <LoginPage /> },
      { path: "*", element: <h2>Signed-in page</h2> },
    ],
    { initialEntries: [{ pathname: "/login", state: from ? { from } : null }] },
  );
  render(
    <AuthProvider>
      <RouterProvider router={router} />
    </AuthProvider>,
  );
  await screen.findByRole("button", { name: "Se connecter" }, { timeout: 15_000 });
  return router;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const submit = () => fireEvent.click(screen.getByRole("button", { name: "Se connecter" }));
const rememberBox = () => screen.getByRole("checkbox", { name: "Mémoriser mes identifiants sur ce poste" }) as HTMLInputElement;

/** Waits until the page has asked the host whether the saved login is offered. */
const helloChecked = () => waitFor(() => expect(screen.getByRole("button", { name: "Se connecter avec la confirmation du système" })).toBeTruthy());

/** Signs in with an account not verified yet; gives the resend button offered. */
async function refusedAsUnverified() {
  await cloud.control.seedAccount({ email: "nouveau@example.fr", password: "motdepasse1", verified: false });
  await openLogin();
  type("Email", "nouveau@example.fr");
  type("Mot de passe", "motdepasse1");
  submit();
  return screen.findByRole("button", { name: "Renvoyer l'email de vérification" }, { timeout: 15_000 });
}

async function signInWith(email: string, password: string) {
  type("Email", email);
  type("Mot de passe", password);
  submit();
  await screen.findByRole("heading", { name: "Signed-in page" }, { timeout: 15_000 });
}

beforeEach(() => {
  window.localStorage.clear();
  dataHost = createHarnessDataHost();
  setDataHost(dataHost);
});

afterEach(async () => {
  cleanup();
  await unbindAccountDb();
  dataHost.dispose();
});

describe("signing in", () => {
  it("a refused password shows the cloud's message with its code and keeps the fields; the right one returns to the path asked for", async () => {
    const router = await openLogin("/companies/C");
    type("Email", "  " + DEMO_CREDENTIALS.email + " ");
    type("Mot de passe", "pas-le-bon");
    submit();
    const alert = await screen.findByRole("alert", {}, { timeout: 15_000 });
    expect(alert.textContent).toBe("Email ou mot de passe incorrect.Code : INVALID_CREDENTIALS");
    expect(field("Mot de passe").value).toBe("pas-le-bon");
    expect(screen.queryByRole("button", { name: "Renvoyer l'email de vérification" })).toBeNull();

    type("Mot de passe", DEMO_CREDENTIALS.password);
    submit();
    await screen.findByRole("heading", { name: "Signed-in page" }, { timeout: 15_000 });
    expect(router.state.location.pathname).toBe("/companies/C");
    const logins = await cloud.control.requests("/api/auth/login");
    expect(logins.map((r) => (r.body as { email: string }).email)).toEqual([DEMO_CREDENTIALS.email, DEMO_CREDENTIALS.email]);
  });

  it("an unverified account is offered the resend, disabled while the address is blank", async () => {
    const resend = await refusedAsUnverified();
    expect(screen.getByText("Code : EMAIL_NOT_VERIFIED")).toBeTruthy();
    type("Email", "   ");
    expect(resend).toHaveProperty("disabled", true);
    type("Email", " nouveau@example.fr ");
    fireEvent.click(resend);
    await screen.findByText("Email de vérification renvoyé. Consultez votre boîte mail.");
    const sent = await cloud.control.requests("/api/auth/resend-verification");
    expect(sent.map((r) => r.body)).toEqual([{ email: "nouveau@example.fr" }]);
  });

  it("the password can be shown and hidden again", async () => {
    await openLogin();
    const toggle = screen.getByRole("button", { name: "Afficher le mot de passe" });
    fireEvent.click(toggle);
    expect(field("Mot de passe").type).toBe("text");
    expect(toggle.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Masquer le mot de passe" }));
    expect(field("Mot de passe").type).toBe("password");
  });

  it("the web site's pages open in the browser", async () => {
    await openLogin();
    fireEvent.click(screen.getByRole("button", { name: "Mot de passe oublié ?" }));
    fireEvent.click(screen.getByRole("button", { name: "Créer un compte" }));
    // The two clicks open their pages side by side: either may come first.
    const opened = await waitForOpened(harness, 2);
    expect(opened.sort((a, b) => a.target.localeCompare(b.target))).toEqual([
      { operation: "open_url", target: "http://127.0.0.1:8000/inscription" },
      { operation: "open_url", target: "http://127.0.0.1:8000/mot-de-passe-oublie" },
    ]);
  });
});

describe("a failure after another", () => {
  afterEach(() => harnessControl(harness, "opener.reset"));

  async function refusedPassword() {
    await openLogin();
    type("Email", DEMO_CREDENTIALS.email);
    type("Mot de passe", "pas-le-bon");
    submit();
    await screen.findByText("Code : INVALID_CREDENTIALS", {}, { timeout: 15_000 });
  }

  it.each([
    ["Mot de passe oublié ?", "Impossible d'ouvrir la page de réinitialisation du mot de passe.", "http://127.0.0.1:8000/mot-de-passe-oublie"],
    ["Créer un compte", "Impossible d'ouvrir la page d'inscription.", "http://127.0.0.1:8000/inscription"],
  ])("a site page no browser opens (%s) replaces the refused password's message and code, and gives the address", async (link, text, address) => {
    await refusedPassword();
    await harnessControl(harness, "opener.script_failure", { error: "aucune application n'est définie pour ouvrir cette adresse sur cet ordinateur" });
    fireEvent.click(screen.getByRole("button", { name: link }));
    await screen.findByText(text, { exact: false });
    const alert = screen.getByRole("alert");
    // One paragraph, the address on its own line so that it can be selected and copied.
    expect([...alert.querySelectorAll("p")].map((p) => p.textContent)).toEqual([`${text}\nAdresse : ${address}`]);
  });

  it("a failed resend replaces the code of the sign-in that offered it", async () => {
    const resend = await refusedAsUnverified();
    await cloud.control.addFault({ kind: "status", path: "/api/auth/resend-verification", status: 500 });
    const refused = screen.getByRole("alert").textContent;
    fireEvent.click(resend);
    await waitFor(() => expect(screen.getByRole("alert").textContent).not.toBe(refused), { timeout: 15_000 });
    expect(screen.queryByText(/^Code :/)).toBeNull();
  });
});

describe("saved login", () => {
  it("without consent on this computer neither the box nor the button is offered, and nothing is saved", async () => {
    await consent({ available: false });
    await openLogin();
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect(screen.queryByRole("button", { name: "Se connecter avec la confirmation du système" })).toBeNull();
    await signInWith(DEMO_CREDENTIALS.email, DEMO_CREDENTIALS.password);
    expect(await hasData(SAVED)).toBe(false);
    expect(window.localStorage.getItem(EMAIL_HINT_KEY)).toBeNull();
  });

  it("ticked, it keeps the trimmed address and the password in protected storage and only the address as the hint", async () => {
    await consent({ available: true });
    await openLogin();
    await helloChecked();
    expect(rememberBox().checked).toBe(false);
    fireEvent.click(rememberBox());
    await signInWith(` ${DEMO_CREDENTIALS.email} `, DEMO_CREDENTIALS.password);
    await waitFor(async () => expect(await storedLogin()).toEqual(DEMO_CREDENTIALS), { timeout: 15_000 });
    expect(window.localStorage.getItem(EMAIL_HINT_KEY)).toBe(DEMO_CREDENTIALS.email);
    const everything = Object.keys(window.localStorage).map((key) => window.localStorage.getItem(key)).join(" ");
    expect(everything).not.toContain(DEMO_CREDENTIALS.password);
  });

  it("the next showing fills the address, leaves the password empty, ticks the box, and signs in after the user's confirmation", async () => {
    await consent({ available: true });
    await saveLogin(DEMO_CREDENTIALS.email, DEMO_CREDENTIALS.password);
    await openLogin();
    await waitFor(() => expect(field("Email").value).toBe(DEMO_CREDENTIALS.email));
    expect(field("Mot de passe").value).toBe("");
    expect(rememberBox().checked).toBe(true);
    expect(await prompts()).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Se connecter avec la confirmation du système" }));
    await screen.findByRole("heading", { name: "Signed-in page" }, { timeout: 15_000 });
    expect(await prompts()).toEqual([{ reason: "Déverrouillez vos identifiants Corvalinde avec la confirmation du système", cancelTitle: "Annuler" }]);
    expect(await storedLogin()).toEqual(DEMO_CREDENTIALS);
  });

  it("signing in with the box cleared removes the saved login and its hint", async () => {
    await consent({ available: true });
    await saveLogin(DEMO_CREDENTIALS.email, DEMO_CREDENTIALS.password);
    await openLogin();
    await waitFor(() => expect(rememberBox().checked).toBe(true));
    fireEvent.click(rememberBox());
    await signInWith(DEMO_CREDENTIALS.email, DEMO_CREDENTIALS.password);
    await waitFor(async () => expect(await hasData(SAVED)).toBe(false), { timeout: 15_000 });
    expect(window.localStorage.getItem(EMAIL_HINT_KEY)).toBeNull();
  });

  it("a refused sign-in saves nothing", async () => {
    await consent({ available: true });
    await openLogin();
    await helloChecked();
    fireEvent.click(rememberBox());
    type("Email", DEMO_CREDENTIALS.email);
    type("Mot de passe", "pas-le-bon");
    submit();
    await screen.findByRole("alert", {}, { timeout: 15_000 });
    expect(await hasData(SAVED)).toBe(false);
    expect(window.localStorage.getItem(EMAIL_HINT_KEY)).toBeNull();
  });

  it("a hint left behind by data removed outside the program is dropped", async () => {
    await consent({ available: true });
    window.localStorage.setItem(EMAIL_HINT_KEY, "ancien@example.fr");
    await openLogin();
    await helloChecked();
    await waitFor(() => expect(window.localStorage.getItem(EMAIL_HINT_KEY)).toBeNull());
    expect(field("Email").value).toBe("");
    expect(rememberBox().checked).toBe(false);
  });

  it.each([
    ["nothing saved", null, "allow"],
    ["the confirmation cancelled", DEMO_CREDENTIALS, "cancel"],
  ] as const)("with %s the button shows the platform's text, without a code", async (_case, saved, answer) => {
    await consent({ available: true, answer });
    if (saved) await saveLogin(saved.email, saved.password);
    await openLogin();
    await helloChecked();
    fireEvent.click(screen.getByRole("button", { name: "Se connecter avec la confirmation du système" }));
    const alert = await screen.findByRole("alert", {}, { timeout: 15_000 });
    expect(alert.textContent).not.toBe("");
    expect(alert.textContent).not.toContain("Code :");
    expect(screen.getByRole("button", { name: "Se connecter avec la confirmation du système" })).toHaveProperty("disabled", false);
  });

  it("saved data without a password reads as nothing saved", async () => {
    await consent({ available: true });
    await setData({ ...SAVED, data: JSON.stringify({ email: DEMO_CREDENTIALS.email, password: "" }) });
    await openLogin();
    await helloChecked();
    fireEvent.click(screen.getByRole("button", { name: "Se connecter avec la confirmation du système" }));
    expect((await screen.findByRole("alert", {}, { timeout: 15_000 })).textContent).toBe("Aucun identifiant mémorisé pour la confirmation du système.");
  });
});
