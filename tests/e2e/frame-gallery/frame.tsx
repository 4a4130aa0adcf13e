// The program's frame drawn around the gallery's views, signed in as a staged
// user, for the views to be seen as the program shows them. The highlighted
// sidebar entry follows the gallery's own router.
import type { ReactNode } from "react";

import { AuthContext, type AuthContextValue } from "../../../ui/shell/auth/AuthProvider";
import { FrameView } from "../../../ui/shell/frame/AppLayout";

export const params = new URLSearchParams(window.location.search);

/** The signed-in user's address shown in the top bar. */
export const galleryEmail = params.get("email") ?? "marie.curie@example.fr";

const nothing = async () => undefined;

const galleryAuth: AuthContextValue = {
  user: { id: "gallery", email: galleryEmail, first_name: "Marie", last_name: "Curie", organization_id: 1, role: "owner", email_verified: true },
  loading: false,
  bootstrapping: false,
  localDbError: null,
  signIn: nothing,
  signOut: nothing,
  refreshUser: nothing,
  retryLocalDbBind: nothing,
};

export function Frame({ children }: { children: ReactNode }) {
  return (
    <AuthContext.Provider value={galleryAuth}>
      <FrameView>{children}</FrameView>
    </AuthContext.Provider>
  );
}
