// The built pages speak of what is on this computer: no text of the bundle
// names Windows, its programs (Outlook, Explorer, Edge) or its file explorer.
// Font names of the libraries ("Microsoft Sans Serif") are data, not words for
// the user, and are not searched for.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

const dist = resolve(dirname(fileURLToPath(import.meta.url)), "../../dist");
const WORDS = /\b(?:Windows|Outlook|Explorer|Edge)\b|explorateur/gi;

test("no text of the built pages names Windows, Outlook or the explorer", () => {
  const files = readdirSync(dist, { recursive: true }).filter((name) => /\.(?:html|js|css)$/.test(name));
  assert.ok(files.some((name) => name.endsWith(".js")), "the pages are built");
  const found = [];
  for (const name of files) {
    const text = readFileSync(join(dist, name), "utf8");
    for (const match of text.matchAll(WORDS)) {
      // "edge" in lower case is a drawing word of the PDF libraries, not a name.
      if (match[0] === "edge") continue;
      found.push(`${name}: …${text.slice(Math.max(0, match.index - 50), match.index + 50)}…`);
    }
  }
  assert.deepEqual(found, []);
});
