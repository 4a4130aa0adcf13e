// The gallery's meeting views, put on a page that has the bridge (the real
// window through WebDriver): `window.meetingPage.mount()` seeds a fresh
// account and shows the meeting page, `window.observationsRoad.mount()` the
// observations road from the meeting list, in place of the page's content.
import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";

import { meetingView } from "./frame-gallery/meeting";
import { observationsRoad } from "./frame-gallery/observationsRoad";

function mountView(view: () => Promise<ReactNode>) {
  return async (): Promise<void> => {
    const shown = await view();
    const host = document.createElement("div");
    host.style.height = "100%";
    document.body.replaceChildren(host);
    createRoot(host).render(shown);
  };
}

Object.assign(window, { meetingPage: { mount: mountView(meetingView) }, observationsRoad: { mount: mountView(observationsRoad) } });
