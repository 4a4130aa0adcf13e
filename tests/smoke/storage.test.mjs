// The window keeps its web storage between runs and opens no other window.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { startProgramSession } from "./webdriver.mjs";

const home = mkdtempSync(join(tmpdir(), "corvalinde-storage-"));
after(() => rmSync(home, { recursive: true, force: true }));

test("local storage survives a restart of the program", async () => {
  const first = await startProgramSession({ home });
  await first.execute(`localStorage.setItem("corvalinde.test", "gardé"); return true;`);
  assert.equal(await first.execute(`return window.open("app://localhost/settings") === null;`), true);
  await first.close();

  const second = await startProgramSession({ home });
  try {
    assert.equal(await second.execute(`return localStorage.getItem("corvalinde.test");`), "gardé");
  } finally {
    await second.close();
  }
});
