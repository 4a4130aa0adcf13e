// The project pages on their routes, mounted in the real window in place of
// its page, with the stylesheet, for the smoke suite to walk the road.
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";

import styles from "../../ui/shell/styles.css?inline";
import { ProjectsRoad, startProjectsRoad } from "../e2e/frame-gallery/projectsRoad";

async function showProjectsRoad(): Promise<void> {
  const style = document.createElement("style");
  style.textContent = styles;
  document.head.append(style);
  await startProjectsRoad();
  // A fresh root element (the stylesheet gives it the window's height).
  const host = document.createElement("div");
  host.id = "root";
  document.body.replaceChildren(host);
  createRoot(host).render(
    <MemoryRouter initialEntries={["/projects"]}>
      <ProjectsRoad />
    </MemoryRouter>,
  );
}

Object.assign(window, { showProjectsRoad });
