// Plain requests without a token: the API's health and version, and the two update sources
// of the public web site. Each answers a JSON body that tests can replace (or remove, which
// turns the source into a 404) through the "public" control.
import { fail, json } from "../lib/http.mjs";

/** The version that the fake publishes unless a test says otherwise (the running program's). */
export const PUBLISHED_VERSION = "1.0.12";

/** The names of the replaceable bodies, one per route below. */
export const PUBLIC_SOURCES = ["health", "version", "desktopLatest", "downloadsLatest"];

function createState({ baseUrl }) {
  return {
    health: { status: "ok" },
    version: { version: PUBLISHED_VERSION, api: "fake-cloud 1" },
    desktopLatest: {
      version: PUBLISHED_VERSION,
      downloadUrl: `${baseUrl}/downloads/Corvalinde-setup.exe`,
      releasePageUrl: `${baseUrl}/application-pc`,
    },
    downloadsLatest: {
      desktopVersion: PUBLISHED_VERSION,
      desktopDownloadUrl: `${baseUrl}/downloads/Corvalinde-setup.exe`,
    },
  };
}

/** A handler answering the current body of one source, or 404 when a test removed it. */
function source(name) {
  return (ctx) => {
    const body = ctx.state.modules.public[name];
    return body === null ? fail(404, "NOT_FOUND", "Ressource introuvable.") : json(200, body);
  };
}

export const publicModule = {
  name: "public",
  createState,
  routes: [
    { method: "GET", path: "/api/health", access: "plain", body: "none", handler: source("health") },
    { method: "GET", path: "/api/version", access: "plain", body: "none", handler: source("version") },
    { method: "GET", path: "/api/desktop/latest", access: "plain", body: "none", handler: source("desktopLatest") },
    { method: "GET", path: "/downloads/desktop-latest.json", access: "plain", body: "none", handler: source("downloadsLatest") },
  ],
};
