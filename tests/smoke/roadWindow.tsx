// Mounts a road of pages in the real window in place of its page, with the
// stylesheet, for a smoke suite to walk it.
import type { ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";

import styles from "../../ui/shell/styles.css?inline";

/** Adds the stylesheet, runs `start` (binding the road's account), then shows `road` at `path`. */
export async function showRoad(start: () => Promise<void>, road: ReactElement, path: string): Promise<void> {
  const style = document.createElement("style");
  style.textContent = styles;
  document.head.append(style);
  await start();
  // A fresh root element (the stylesheet gives it the window's height).
  const host = document.createElement("div");
  host.id = "root";
  document.body.replaceChildren(host);
  createRoot(host).render(<MemoryRouter initialEntries={[path]}>{road}</MemoryRouter>);
}
