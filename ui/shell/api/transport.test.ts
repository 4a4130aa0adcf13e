import { describe, expect, it } from "vitest";

import { classifyTransportError, httpFetch } from "./transport";

const URL = "https://api.example.test";

describe("classifyTransportError", () => {
  it.each([
    ["the browser's time limit", new DOMException("The operation was aborted.", "AbortError"), "TIMEOUT", `Délai dépassé (${URL}). Réessayez.`],
    ["a CORS refusal", new TypeError("Origin is not allowed by Access-Control-Allow-Origin"), "CORS_BLOCKED", /^Requête bloquée par CORS .*Détail : Origin is not allowed/],
    ["the host's scope refusal", `url not allowed on the configured scope: ${URL}/x`, "HTTP_SCOPE_DENIED", new RegExp(`^URL non autorisée.*${URL}/\\*.*Détail : url not allowed`)],
    ["a refused path", "forbidden path: /etc", "HTTP_SCOPE_DENIED", /^URL non autorisée/],
    ["a certificate fault", "error sending request: SSL certificate problem: self-signed certificate", "TLS_ERROR", `Erreur certificat SSL vers ${URL}. Détail : error sending request: SSL certificate problem: self-signed certificate`],
    ["a request that could not go out", "error sending request: Couldn't connect to server", "NETWORK_ERROR", /^Connexion HTTPS impossible depuis l'app Desktop\. Ce n'est en général pas un problème de mot de passe ni de partage 4G\..*si ça persiste, vérifiez pare-feu\/antivirus\. Détail : error sending request: Couldn't connect to server$/],
    ["any other text", "  Failed to fetch  ", "NETWORK_ERROR", `Impossible de joindre ${URL}. Failed to fetch`],
    ["no text at all", "", "NETWORK_ERROR", `Impossible de joindre ${URL}. Vérifiez votre connexion Internet.`],
  ])("%s", (_case, error, code, message) => {
    const classified = classifyTransportError(error, URL);
    expect(classified).toMatchObject({ code, status: 0 });
    expect(Object.keys(classified).sort()).toEqual(["code", "message", "status"]);
    if (typeof message === "string") expect(classified.message).toBe(message);
    else expect(classified.message).toMatch(message);
  });

  it("names the API base URL when no URL is given", () => {
    expect(classifyTransportError(null).message).toBe("Impossible de joindre http://127.0.0.1:8000. null");
  });

  it("classifies the host's own refusal of an address outside its HTTP list", async () => {
    const refused = await httpFetch("http://127.0.0.1:8001/api/me").then(
      () => null,
      (error: unknown) => classifyTransportError(error, "http://127.0.0.1:8001"),
    );
    expect(refused?.code).toBe("HTTP_SCOPE_DENIED");
    expect(refused?.message).toContain("Ajoutez http://127.0.0.1:8001/* ");
  });
});
