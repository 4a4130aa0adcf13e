import { describe, expect, it } from "vitest";

import { failureText, runShowingFailure } from "./failureText";

describe("failure texts of the project pages", () => {
  it.each<[string, unknown, string]>([
    ["an exception's message, trimmed", new Error("  FOREIGN KEY constraint failed "), "FOREIGN KEY constraint failed"],
    ["a thrown text", "disque plein", "disque plein"],
    ["a cloud failure, by the table of known codes", { code: "UNAUTHORIZED", message: "jwt expired", status: 401 }, "Session expirée. Reconnectez-vous."],
    ["a transport failure, by its detailed text", { code: "NETWORK_ERROR", message: "connexion refusée", status: 0 }, "connexion refusée"],
    ["a record's error member", { error: "verrou tenu" }, "verrou tenu"],
    ["the page's fallback for a blank message", new Error(" "), "Suppression impossible"],
    ["the page's fallback for nothing at all", undefined, "Suppression impossible"],
  ])("gives %s", (_case, failure, expected) => {
    expect(failureText(failure, "Suppression impossible")).toBe(expected);
  });

  it("runs an action busy, and shows its failure without rejecting", async () => {
    const busy: boolean[] = [];
    const shown: string[] = [];
    const fail = () => Promise.reject({ code: "TIMEOUT", message: "", status: 0 });
    await runShowingFailure((value) => busy.push(value), fail, (text) => shown.push(text), "Archivage impossible");
    expect(busy).toEqual([true, false]);
    expect(shown).toEqual(["Délai dépassé. Réessayez."]);
  });
});
