// The program's frame drawn around the gallery's views, signed in as a staged
// user, for the views to be seen as the program shows them. The highlighted
// sidebar entry follows the gallery's own router.
import type { ReactNode } from "react";

import { AuthContext } from "../../../ui/shell/auth/AuthProvider";
import { FrameView } from "../../../ui/shell/frame/AppLayout";
import { STAGED_USER, stagedAuth } from "../../../ui/shell/testing/stagedAuth";

export const params = new URLSearchParams(window.location.search);

/** The signed-in user's address shown in the top bar. */
export const galleryEmail = params.get("email") ?? "marie.curie@example.fr";

const galleryAuth = stagedAuth({ user: { ...STAGED_USER, id: "gallery", email: galleryEmail } });

/** Nobody signed in: what the sign-in page sees. */
export const signedOut = stagedAuth({ user: null });

export function Frame({ children }: { children: ReactNode }) {
  return (
    <AuthContext.Provider value={galleryAuth}>
      <FrameView>{children}</FrameView>
    </AuthContext.Provider>
  );
}
