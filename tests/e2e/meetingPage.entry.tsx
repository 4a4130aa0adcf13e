// The gallery's meeting views, put on a page that has the bridge (the real
// window through WebDriver): `window.meetingPage.mount()` seeds a fresh
// account and shows the meeting page, `window.observationsRoad.mount()` the
// observations road from the meeting list, in place of the page's content.
import { meetingView } from "./frame-gallery/meeting";
import { mountView } from "./frame-gallery/mountView";
import { observationsRoad } from "./frame-gallery/observationsRoad";

Object.assign(window, { meetingPage: { mount: mountView(meetingView) }, observationsRoad: { mount: mountView(observationsRoad) } });
