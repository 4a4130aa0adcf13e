// The building blocks of the route table: each page route is one call, so a
// new page joins the router in one line.

import { lazy, type ComponentType } from "react";
import { createBrowserRouter, Navigate, type RouteObject } from "react-router";

import { LoadingState } from "../components/LoadingState";
import { LoginPage } from "../login/LoginPage";
import { AppLayout } from "./AppLayout";
import { RequireAuth } from "./RequireAuth";
import { RouteErrorPage } from "./RouteErrorPage";

/** The page at exactly /, part of the main module. */
export function indexPage(Page: ComponentType): RouteObject {
  return { index: true, element: <Page /> };
}

/** A page of the main module. */
export function mainPage(path: string, Page: ComponentType): RouteObject {
  return { path, element: <Page /> };
}

function lazyPage<Module>(load: () => Promise<Module>, pick: (module: Module) => ComponentType): ComponentType {
  return lazy(() => load().then((module) => ({ default: pick(module) })));
}

/**
 * A page in a module of its own, fetched the first time it renders; the
 * content area shows "Chargement de la page…" meanwhile.
 */
export function pageOnRender<Module>(path: string, load: () => Promise<Module>, pick: (module: Module) => ComponentType): RouteObject {
  const Page = lazyPage(load, pick);
  return { path, element: <Page /> };
}

/** The page at exactly /, in a module of its own fetched as `pageOnRender` does. */
export function indexPageOnRender<Module>(load: () => Promise<Module>, pick: (module: Module) => ComponentType): RouteObject {
  const Page = lazyPage(load, pick);
  return { index: true, element: <Page /> };
}

/**
 * A page in a module of its own exporting `Component`, fetched by the router
 * before it leaves the current screen.
 */
export function pageWithNavigation(path: string, load: () => Promise<{ Component: ComponentType }>): RouteObject {
  return { path, lazy: load };
}

/** Sends `path` on to `to`, replacing the history entry. */
export function redirectRoute(path: string, to: string): RouteObject {
  return { path, element: <Navigate to={to} replace /> };
}

/**
 * The program's router over the window's address: /login, and / with the
 * signed-in pages inside the frame; any other path goes to /.
 */
export function createAppRouter(pages: RouteObject[]) {
  return createBrowserRouter([
    { path: "/login", element: <LoginPage />, errorElement: <RouteErrorPage /> },
    {
      path: "/",
      element: (
        <RequireAuth>
          <AppLayout />
        </RequireAuth>
      ),
      errorElement: <RouteErrorPage />,
      // Opening the program straight on a page fetched with the navigation.
      hydrateFallbackElement: <LoadingState />,
      children: [...pages, redirectRoute("*", "/")],
    },
  ]);
}
