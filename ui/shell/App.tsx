import { RouterProvider, type createBrowserRouter } from "react-router";

import { AuthProvider } from "./auth/AuthProvider";
import { ErrorBoundary } from "./frame/ErrorBoundary";
import { UpdatePrompt } from "./update/UpdatePrompt";

/** The root: the last-resort error screen, the sign-in context, and beside the router the update prompt. */
export function App({ router }: { router: ReturnType<typeof createBrowserRouter> }) {
  return (
    <ErrorBoundary>
      <AuthProvider>
        <UpdatePrompt />
        <RouterProvider router={router} />
      </AuthProvider>
    </ErrorBoundary>
  );
}
