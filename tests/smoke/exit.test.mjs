// The program's end: closing the window ends it promptly even while a print
// waits on a hung browser, and the browser ends with it.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";

import { installHungBrowser, isRunning, waitUntil } from "../harness/hung-browser.mjs";
import { startProgramSession } from "./webdriver.mjs";

test("the program exits within two seconds of its window closing, with a print in flight", async () => {
  const browser = installHungBrowser();
  const session = await startProgramSession({ env: { PATH: browser.path } });
  const program = session.programPid();
  try {
    assert.ok(program, "the program's process was not found");
    const outputPath = join(session.home, "data", "fr.corvalinde.desktop", "report.pdf");
    await session.execute(
      `fetch("ipc://localhost/print_html_to_pdf", { method: "POST", body: JSON.stringify(arguments[0]) });
       return true;`,
      [{ html: "<p>x</p>", outputPath }],
    );
    assert.ok(await waitUntil(() => browser.started().length === 1, 10000), "the print did not start");

    const closing = performance.now();
    // The driver answers once the window is gone; the program's end is what is timed.
    const closed = session.closeWindow().catch(() => undefined);
    assert.ok(await waitUntil(() => !isRunning(program), 5000), "the program still runs");
    assert.ok(performance.now() - closing < 2000, `the program took ${performance.now() - closing} ms to end`);
    assert.deepEqual(browser.running(), []);
    await closed;
  } finally {
    if (program && isRunning(program)) process.kill(program, "SIGKILL");  // a failed run must not hang here
    await session.close().catch(() => undefined);
    browser.remove();
  }
});
