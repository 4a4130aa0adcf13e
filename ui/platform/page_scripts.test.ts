// The host's page scripts (platform/webview/page_scripts.js) in a page whose
// bridge reaches the harness: external links go to the opener, alert to the
// message box, confirm stays the page's own.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { beforeAll, describe, expect, it } from "vitest";

import { harnessControl } from "../../tests/harness/harness.mjs";
import { harness } from "../../tests/harness/setup";

const SENTINEL = "https://www.corvalinde.fr/sentinel";
const ownConfirm = window.confirm;

beforeAll(() => {
  const script = readFileSync(resolve(__dirname, "../../platform/webview/page_scripts.js"), "utf8");
  window.eval(script);
});

type Opened = { operation: string; target: string };

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** What the opener received until every one of `targets` arrived, then a little longer for stragglers. */
async function openedUntil(targets: string[]): Promise<Opened[]> {
  const seen: Opened[] = [];
  const read = async () => seen.push(...((await harnessControl(harness, "opener.opened")) as Opened[]));
  for (let i = 0; i < 100; i++) {
    await read();
    if (targets.every((t) => seen.some((o) => o.target === t))) {
      await pause(50);
      await read();
      return seen;
    }
    await pause(20);
  }
  throw new Error(`${targets.join(", ")} never reached the opener; saw ${JSON.stringify(seen)}`);
}

function link(href: string | null, target?: string): HTMLAnchorElement {
  const a = document.createElement("a");
  if (href !== null) a.setAttribute("href", href);
  if (target) a.target = target;
  const inner = document.createElement("span");
  inner.textContent = "lien";
  a.appendChild(inner);
  document.body.appendChild(a);
  return a;
}

/**
 * Clicks the link's inner element, then a sentinel link; gives what the opener
 * received besides the sentinel and whether the page script cancelled the click.
 */
async function click(a: HTMLAnchorElement, expected: string[], init: MouseEventInit = {}, pageHandler?: (e: Event) => void) {
  if (pageHandler) a.addEventListener("click", pageHandler);
  let cancelledByScript = false;
  // Registered after the page script, so it runs after it; then keeps jsdom from navigating.
  const watcher = (e: Event) => {
    cancelledByScript = e.defaultPrevented;
    e.preventDefault();
  };
  window.addEventListener("click", watcher, { once: true });
  const inner = a.firstChild as HTMLElement;
  inner.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 0, ...init }));
  link(SENTINEL, "_blank").firstChild!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  const opened = (await openedUntil([SENTINEL, ...expected])).map((o) => o.target).filter((t) => t !== SENTINEL);
  return { opened, cancelled: cancelledByScript && !pageHandler };
}

describe("page scripts", () => {
  it("hands external links that open a new window to the opener", async () => {
    const cases: { name: string; href: string | null; target?: string; init?: MouseEventInit; handled?: boolean; opens: boolean }[] = [
      { name: "target _blank https", href: "https://www.corvalinde.fr/legal/suppression-compte", target: "_blank", opens: true },
      { name: "ctrl-click https", href: "https://example.com/a", init: { ctrlKey: true }, opens: true },
      { name: "shift-click http", href: "http://example.com/b", init: { shiftKey: true }, opens: true },
      { name: "mailto _blank", href: "mailto:chantier@example.fr", target: "_blank", opens: true },
      { name: "tel _blank", href: "tel:+33123456789", target: "_blank", opens: true },
      { name: "plain click", href: "https://example.com/plain", opens: false },
      { name: "ftp _blank", href: "ftp://example.com/f", target: "_blank", opens: false },
      { name: "meta key", href: "https://example.com/m", target: "_blank", init: { metaKey: true }, opens: false },
      { name: "alt key", href: "https://example.com/alt", target: "_blank", init: { altKey: true }, opens: false },
      { name: "middle button", href: "https://example.com/mid", target: "_blank", init: { button: 1 }, opens: false },
      { name: "no address", href: null, target: "_blank", opens: false },
      { name: "handled by the page", href: "https://example.com/h", target: "_blank", handled: true, opens: false },
    ];
    for (const c of cases) {
      const a = link(c.href, c.target);
      const expected = c.opens ? [a.href] : [];
      const result = await click(a, expected, c.init, c.handled ? (e) => e.preventDefault() : undefined);
      expect(result.opened, c.name).toEqual(expected);
      if (!c.handled) expect(result.cancelled, c.name).toBe(c.opens);
    }
  });

  it("finds a link through a shadow root", async () => {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const a = document.createElement("a");
    a.href = "https://www.corvalinde.fr/shadow";
    a.target = "_blank";
    a.appendChild(document.createElement("span"));
    host.attachShadow({ mode: "open" }).appendChild(a);
    const result = await click(a, [a.href]);
    expect(result.opened).toEqual([a.href]);
    expect(result.cancelled).toBe(true);
  });

  it("shows alerts without waiting and leaves confirm to the page", async () => {
    expect(window.alert("Photo supprimée.")).toBeUndefined();
    let messages: unknown[] = [];
    for (let i = 0; i < 100 && messages.length === 0; i++) {
      messages = (await harnessControl(harness, "dialog.messages")) as unknown[];
      if (messages.length === 0) await new Promise((r) => setTimeout(r, 20));
    }
    expect(messages).toEqual([{ message: "Photo supprimée.", title: "", kind: "info" }]);
    expect(window.confirm).toBe(ownConfirm);
  });
});
