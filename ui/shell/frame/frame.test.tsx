// The guard, the frame and the error screens, on the program's router with
// small stand-in pages and a staged sign-in state.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { RouterProvider, useParams } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";

import { AuthContext, type AuthContextValue } from "../auth/AuthProvider";
import { STAGED_USER, stagedAuth } from "../testing/stagedAuth";
import { ErrorBoundary } from "./ErrorBoundary";
import { createAppRouter, indexPage, mainPage, pageOnRender, pageWithNavigation, redirectRoute } from "./pageRoutes";
import { routeErrorDetail } from "./RouteErrorPage";

const USER = STAGED_USER;
const auth = stagedAuth;

const Page = (title: string) =>
  function StandIn() {
    const params = useParams();
    return <h2>{[title, ...Object.values(params)].join(" ")}</h2>;
  };

let rejectDetailModule: ((error: Error) => void) | null = null;

function standInRoutes() {
  return [
    indexPage(Page("Accueil")),
    mainPage("projects", Page("Liste")),
    mainPage("projects/new", Page("Nouveau")),
    mainPage("projects/archived", Page("Archives")),
    pageOnRender("projects/:projectId", () => Promise.resolve({ DetailPage: Page("Chantier") }), (m) => m.DetailPage),
    pageOnRender(
      "projects/:projectId/broken",
      () => new Promise<{ BrokenPage: () => null }>((_, reject) => (rejectDetailModule = reject)),
      (m) => m.BrokenPage,
    ),
    pageWithNavigation("projects/:projectId/opr/:sessionId", async () => ({ Component: Page("Session") })),
    mainPage("projects/:projectId/meetings/:meetingId", Page("Réunion")),
    mainPage("throws", () => {
      throw new Error("Colonne manquante");
    }),
    redirectRoute("observations", "/medias"),
    mainPage("medias", Page("Médias")),
    mainPage("diagnostic", Page("Diagnostic")),
  ];
}

function open(path: string, value: AuthContextValue = auth(), state: unknown = null) {
  window.history.replaceState(state, "", path);
  const router = createAppRouter(standInRoutes());
  const view = render(
    <AuthContext.Provider value={value}>
      <RouterProvider router={router} />
    </AuthContext.Provider>,
  );
  const rerender = (next: AuthContextValue) =>
    view.rerender(
      <AuthContext.Provider value={next}>
        <RouterProvider router={router} />
      </AuthContext.Provider>,
    );
  return { router, rerender };
}

const activeEntries = () =>
  within(screen.getByRole("navigation", { name: "Navigation principale" }))
    .getAllByRole("link")
    .filter((link) => link.getAttribute("aria-current") === "page")
    .map((link) => link.textContent);

afterEach(() => {
  cleanup();
  rejectDetailModule = null;
});

describe("routes", () => {
  it.each([
    ["/projects/new", "Nouveau"],
    ["/projects/archived", "Archives"],
    ["/projects/P1", "Chantier P1"],
    ["/projects/P1/meetings/M1", "Réunion P1 M1"],
  ])("%s opens its own page", async (path, heading) => {
    open(path);
    expect(await screen.findByRole("heading", { level: 2 })).toHaveProperty("textContent", heading);
  });

  it("/observations ends on /medias without a history entry to go back to", async () => {
    const { router } = open("/observations");
    await screen.findByRole("heading", { name: "Médias" });
    expect(router.state.location.pathname).toBe("/medias");
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it("a path that no route names goes to /", async () => {
    const { router } = open("/nulle/part");
    await screen.findByRole("heading", { name: "Accueil" });
    expect(router.state.location.pathname).toBe("/");
  });

  it("a page fetched with the navigation shows once its module has arrived", async () => {
    open("/projects/P1/opr/S2");
    await screen.findByRole("heading", { name: "Session P1 S2" });
  });
});

describe("guard", () => {
  it("while the sign-in is restored, no frame is shown on any path", () => {
    open("/projects/P1", auth({ user: null, bootstrapping: true }));
    expect(screen.getByRole("status").textContent).toBe("Chargement…");
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.queryByRole("banner")).toBeNull();
  });

  it("a signed-out user goes to /login carrying the path asked for", async () => {
    const { router } = open("/projects/P1", auth({ user: null }));
    await screen.findByRole("button", { name: "Se connecter" });
    expect(router.state.location.pathname).toBe("/login");
    expect(router.state.location.state).toEqual({ from: "/projects/P1" });
  });

  it("the sign-in page returns to the path asked for, or to /", async () => {
    const { router, rerender } = open("/login", auth({ user: null }), { usr: { from: "/projects/P1" }, key: "k", idx: 0 });
    await screen.findByRole("button", { name: "Se connecter" });
    rerender(auth());
    await screen.findByRole("heading", { name: "Chantier P1" });
    expect(router.state.location.pathname).toBe("/projects/P1");

    cleanup();
    const direct = open("/login");
    await screen.findByRole("heading", { name: "Accueil" });
    expect(direct.router.state.location.pathname).toBe("/");
  });

  it("signing out sends the window to /login, which returns to the page that was open", async () => {
    const { router, rerender } = open("/projects/archived");
    await screen.findByRole("heading", { name: "Archives" });
    rerender(auth({ user: null }));
    await screen.findByRole("button", { name: "Se connecter" });
    expect(router.state.location.state).toEqual({ from: "/projects/archived" });
  });
});

describe("frame", () => {
  it.each([
    ["/", ["Accueil"]],
    ["/projects", ["Chantiers"]],
    ["/projects/P1/meetings/M1", ["Chantiers"]],
    ["/projects/P1/opr/S1", ["Chantiers"]],
    ["/medias", ["Médias"]],
    ["/diagnostic", []],
  ])("on %s the highlighted entry is %j", async (path, active) => {
    open(path);
    await screen.findByRole("heading", { level: 2 });
    expect(activeEntries()).toEqual(active);
  });

  it("shows the user's address as its own tooltip, the version badge and the sign-out button", async () => {
    const signOut = vi.fn(async () => undefined);
    open("/", auth({ signOut }));
    await screen.findByRole("heading", { name: "Accueil" });
    expect(screen.getByTitle(USER.email).textContent).toBe(USER.email);
    expect(screen.getByText("v1.0.12")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Déconnexion" }));
    expect(signOut).toHaveBeenCalledTimes(1);
  });

  it("shows the sign-in's notice above the page until it is closed", async () => {
    const dismissSessionNotice = vi.fn();
    open("/", auth({ sessionNotice: "Votre connexion ne sera pas mémorisée sur cet ordinateur.", dismissSessionNotice }));
    const notice = await screen.findByRole("status");
    expect(notice.textContent).toBe("Votre connexion ne sera pas mémorisée sur cet ordinateur.");
    fireEvent.click(within(notice).getByRole("button", { name: "Fermer le message" }));
    expect(dismissSessionNotice).toHaveBeenCalledTimes(1);
  });

  it("the database banner retries once for two quick presses, and stays with the new message on failure", async () => {
    let finish!: (ok: boolean) => void;
    const retryLocalDbBind = vi.fn(() => new Promise<void>((resolve, reject) => (finish = (ok) => (ok ? resolve() : reject(new Error("toujours"))))));
    open("/", auth({ localDbError: "unable to open database file", retryLocalDbBind }));
    const banner = await screen.findByRole("alert");
    expect(banner.textContent).toContain("Base locale indisponible. unable to open database file");
    const button = within(banner).getByRole("button", { name: "Réessayer la base locale" });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(retryLocalDbBind).toHaveBeenCalledTimes(1);
    expect(within(banner).getByRole("button", { name: "Réouverture…" })).toHaveProperty("disabled", true);
    await act(async () => finish(false));
    expect(within(banner).getByRole("button", { name: "Réessayer la base locale" })).toHaveProperty("disabled", false);
  });

  it("a page module being fetched shows the page loading state inside the frame", async () => {
    open("/projects/P1/broken");
    expect((await screen.findByRole("status")).textContent).toBe("Chargement de la page…");
    expect(screen.getByRole("navigation", { name: "Navigation principale" })).toBeTruthy();
  });
});

describe("error screens", () => {
  it("a page that throws shows the route error in place of the frame, with ways out", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    open("/throws");
    await screen.findByRole("heading", { level: 2, name: "Page inaccessible" });
    expect(screen.getByText("Colonne manquante")).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.getByRole("link", { name: "Accueil" }).getAttribute("href")).toBe("/");
    expect(screen.getByRole("link", { name: "Diagnostic" }).getAttribute("href")).toBe("/diagnostic");
  });

  it("a page module that cannot be fetched shows the route error", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    open("/projects/P1/broken");
    await screen.findByRole("status");
    await act(async () => rejectDetailModule!(new Error("Failed to fetch dynamically imported module")));
    await screen.findByRole("heading", { name: "Page inaccessible" });
    expect(screen.getByText("Failed to fetch dynamically imported module")).toBeTruthy();
  });

  it.each([
    [{ status: 404, statusText: "Not Found", internal: true, data: "" }, "404 Not Found"],
    [new Error("boom"), "boom"],
    ["texte", "Erreur inconnue"],
  ])("the detail of %j reads %s", (error, detail) => {
    expect(routeErrorDetail(error)).toBe(detail);
  });

  it("the error boundary shows the failure and starts over on / with « Réessayer »", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const Broken = () => {
      throw new Error("Fournisseur en panne");
    };
    const assign = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, assign });
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { level: 2, name: "Une erreur est survenue" })).toBeTruthy();
    expect(screen.getByText("Fournisseur en panne")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Diagnostic" }).getAttribute("href")).toBe("/diagnostic");
    fireEvent.click(screen.getByRole("button", { name: "Réessayer" }));
    expect(assign).toHaveBeenCalledWith("/");
  });
});
