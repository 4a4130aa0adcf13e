import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router";

import { useAuth } from "../auth/AuthProvider";
import { LoadingState } from "../components/LoadingState";

/** Shows its children to a signed-in user; sends anyone else to the sign-in page, which returns here afterwards. */
export function RequireAuth({ children }: { children: ReactNode }) {
  const { user, bootstrapping } = useAuth();
  const location = useLocation();
  if (bootstrapping) return <LoadingState />;
  if (!user) {
    // The loading screen stays until the sign-in page replaces it: the
    // window draws no empty frame between the two.
    return (
      <>
        <LoadingState />
        <Navigate to="/login" replace state={{ from: location.pathname }} />
      </>
    );
  }
  return <>{children}</>;
}
