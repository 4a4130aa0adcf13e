import { describe, expect, it } from "vitest";

import { aiErrorMessage, API_ERROR_MESSAGES, CREDENTIAL_STORE_MESSAGE, errorMessage, isApiError, isTransportError } from "./apiErrors";

describe("errorMessage", () => {
  it("gives each code of the table its French text, whatever the server said", () => {
    for (const [code, text] of Object.entries(API_ERROR_MESSAGES)) {
      if (isTransportError({ code })) continue;
      expect(errorMessage({ code, message: "Server said otherwise", status: 400 })).toBe(text);
    }
    expect(errorMessage({ code: "INVALID_CREDENTIALS", message: "Bad login", status: 401 })).toBe("Email ou mot de passe incorrect.");
    expect(Object.keys(API_ERROR_MESSAGES)).toHaveLength(10);
  });

  it.each<[string, unknown, string]>([
    ["a transport error keeps its detailed text", { code: "NETWORK_ERROR", message: " Impossible de joindre http://x. refusé ", status: 0 }, "Impossible de joindre http://x. refusé"],
    ["a transport error without text falls back on the table", { code: "TIMEOUT", message: "  ", status: 0 }, "Délai dépassé. Réessayez."],
    ["an unknown code gives the server's message", { code: "CONFLICT", message: "Déjà pris.", status: 409 }, "Déjà pris."],
    ["an unknown code without message gives the record's error", { code: "X", message: "", error: " détail " }, "détail"],
    ["an exception gives its message", new Error(" Base verrouillée "), "Base verrouillée"],
    ["a text gives itself", "  Base verrouillée ", "Base verrouillée"],
    ...["keyring init failed: ", "keyring read failed: ", "keyring write failed: ", "keyring delete failed: "].map(
      (prefix) => [`a credential-store failure reads in French, not "${prefix}…"`, `${prefix}Object does not exist at path “/org/freedesktop/secrets/collection/login”`, CREDENTIAL_STORE_MESSAGE] as [string, unknown, string],
    ),
    ["the store's own text, thrown as an exception, too", new Error("keyring read failed: timed out"), CREDENTIAL_STORE_MESSAGE],
    ["a record without code gives its message", { message: "Colonne absente" }, "Colonne absente"],
    ["a record without code or message gives its error", { error: "Réponse vide" }, "Réponse vide"],
    ["a blank text gives the fallback", "   ", "Une erreur est survenue. Réessayez."],
    ["an exception without message gives the fallback", new Error(""), "Une erreur est survenue. Réessayez."],
    ["nothing at all gives the fallback", undefined, "Une erreur est survenue. Réessayez."],
    ["a number gives the fallback", 42, "Une erreur est survenue. Réessayez."],
  ])("%s", (_case, error, expected) => {
    expect(errorMessage(error)).toBe(expected);
  });

  it("has a text-assistance form that differs only in its fallback", () => {
    expect(aiErrorMessage(null)).toBe("Fonction IA indisponible. La saisie manuelle reste possible.");
    expect(aiErrorMessage({ code: "AI_QUOTA_EXCEEDED", message: "quota", status: 429 })).toBe(API_ERROR_MESSAGES.AI_QUOTA_EXCEEDED);
    expect(aiErrorMessage(new Error("Texte refusé"))).toBe("Texte refusé");
  });
});

describe("isApiError and isTransportError", () => {
  it.each([
    [{ code: "HTTP_404", message: "Erreur réseau.", status: 404 }, true, false],
    [{ code: "TLS_ERROR", message: "Erreur certificat", status: 0 }, true, true],
    [{ code: "NETWORK_ERROR" }, false, true],
    [{ message: "sans code" }, false, false],
    [new Error("x"), false, false],
    ["NETWORK_ERROR", false, false],
    [null, false, false],
  ])("%j", (value, apiError, transport) => {
    expect([isApiError(value), isTransportError(value)]).toEqual([apiError, transport]);
  });
});
