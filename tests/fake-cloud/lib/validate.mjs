// Field checks of JSON request bodies. A malformed body is a client fault: it gets a 400
// VALIDATION_ERROR whose `errors` member names every field that is wrong and why.
import { fail, isObject } from "./http.mjs";

/** A field rule: `test` decides, `expected` says what was wanted. */
export const rules = {
  text: { test: (v) => typeof v === "string", expected: "a text" },
  nonEmptyText: { test: (v) => typeof v === "string" && v.trim() !== "", expected: "a non-empty text" },
  boolean: { test: (v) => typeof v === "boolean", expected: "a boolean" },
  optionalText: { test: (v) => v === undefined || v === null || typeof v === "string", expected: "a text or null" },
  optionalInteger: { test: (v) => v === undefined || v === null || Number.isSafeInteger(v), expected: "an integer or null" },
  exactly: (value) => ({ test: (v) => v === value, expected: JSON.stringify(value) }),
  oneOf: (...values) => ({ test: (v) => values.includes(v), expected: `one of ${values.join(", ")}` }),
  optional: (rule) => ({ test: (v) => v === undefined || rule.test(v), expected: `${rule.expected} (optional)` }),
};

/**
 * Checks `body` against `rules` (field name -> rule). Gives null when every field passes,
 * else a 400 VALIDATION_ERROR answer record listing the failing fields.
 */
export function checkFields(body, rules) {
  if (!isObject(body)) return fail(400, "VALIDATION_ERROR", "Corps de requête invalide : objet JSON attendu.");
  const errors = {};
  for (const [field, rule] of Object.entries(rules)) {
    if (!rule.test(body[field])) errors[field] = `expected ${rule.expected}`;
  }
  if (Object.keys(errors).length === 0) return null;
  return fail(400, "VALIDATION_ERROR", "Requête invalide.", { errors });
}
