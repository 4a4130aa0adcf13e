import type { ComponentType, ReactNode } from "react";
import { RouterProvider, type createBrowserRouter } from "react-router";

import { AuthProvider } from "./auth/AuthProvider";
import { ErrorBoundary } from "./frame/ErrorBoundary";
import { UpdatePrompt } from "./update/UpdatePrompt";

function NoSessionProviders({ children }: { children: ReactNode }) {
  return children;
}

/**
 * The root: the last-resort error screen, the sign-in context, the providers
 * of the signed-in session (`SessionProviders`, given by the entry point so
 * that the shell imports no feature) around the router, and before them the
 * update prompt, which no session change remounts.
 */
export function App({
  router,
  SessionProviders = NoSessionProviders,
}: {
  router: ReturnType<typeof createBrowserRouter>;
  SessionProviders?: ComponentType<{ children: ReactNode }>;
}) {
  return (
    <ErrorBoundary>
      <AuthProvider>
        <UpdatePrompt />
        <SessionProviders>
          <RouterProvider router={router} />
        </SessionProviders>
      </AuthProvider>
    </ErrorBoundary>
  );
}
