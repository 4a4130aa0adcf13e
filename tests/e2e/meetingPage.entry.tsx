// The gallery's meeting view, put on a page that has the bridge (the real
// window through WebDriver): `window.meetingPage.mount()` seeds a fresh
// account and shows the meeting page in place of the page's own content.
import { createRoot } from "react-dom/client";

import { meetingView } from "./frame-gallery/meeting";

async function mount(): Promise<void> {
  const view = await meetingView();
  const host = document.createElement("div");
  host.style.height = "100%";
  document.body.replaceChildren(host);
  createRoot(host).render(view);
}

(window as unknown as { meetingPage: unknown }).meetingPage = { mount };
