// Helpers of the test suites that talk to the fake cloud over HTTP.
import { afterAll, beforeAll, beforeEach } from "vitest";
import { fakeCloudControl, type FakeCloudControl } from "./control-client.mjs";
import { startFakeCloud, type FakeCloud, type FakeCloudSeed } from "./server.mjs";

export interface CallOptions {
  body?: unknown;
  rawBody?: string;
  token?: string;
  headers?: Record<string, string>;
  platform?: boolean;
}

function parseOrText(text: string) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** One API call as the desktop client makes it; gives the status and the body (parsed JSON, else text; null when empty). */
export async function cloudCall(baseUrl: string, method: string, path: string, options: CallOptions = {}) {
  const headers: Record<string, string> = {};
  if (options.platform !== false) headers["X-Client-Platform"] = "desktop";
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  let body: string | undefined;
  if (options.body !== undefined || options.rawBody !== undefined) {
    headers["Content-Type"] = "application/json";
    body = options.rawBody ?? JSON.stringify(options.body);
  }
  const res = await fetch(baseUrl + path, { method, headers: { ...headers, ...options.headers }, body });
  const text = await res.text();
  return { status: res.status, body: text === "" ? null : parseOrText(text) };
}

export interface FakeCloudFixture {
  cloud: FakeCloud;
  control: FakeCloudControl;
}

/** Starts one fake cloud for the file; before each test, resets it and seeds these accounts. */
export function useFakeCloud(seeds: FakeCloudSeed[]): FakeCloudFixture {
  const fixture = {} as FakeCloudFixture;
  beforeAll(async () => {
    fixture.cloud = await startFakeCloud();
    fixture.control = fakeCloudControl(fixture.cloud.url);
  });
  afterAll(() => fixture.cloud.close());
  beforeEach(async () => {
    await fixture.control.reset();
    for (const seed of seeds) await fixture.control.seedAccount(seed);
  });
  return fixture;
}
