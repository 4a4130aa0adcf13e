// Shows a gallery view in place of a page's whole content (the real window's
// page, for the smoke suites).
import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";

/** A function that builds the view, then renders it as the page's only content. */
export function mountView(view: () => Promise<ReactNode>) {
  return async (): Promise<void> => {
    const shown = await view();
    const host = document.createElement("div");
    host.style.height = "100%";
    document.body.replaceChildren(host);
    createRoot(host).render(shown);
  };
}
