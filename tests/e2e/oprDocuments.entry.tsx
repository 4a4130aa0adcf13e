// The documents section of an inspection session, put on a page that has the
// bridge (the real window through WebDriver): `window.oprDocumentsPage.mount()`
// seeds a fresh account with one document version and shows the section in
// place of the page's content; `window.oprGallery` then helps the test look.
import { mountView } from "./frame-gallery/mountView";
import { oprDocumentsView } from "./frame-gallery/oprDocuments";

Object.assign(window, { oprDocumentsPage: { mount: mountView(() => oprDocumentsView({ withVersion: true })) } });
