// The fake cloud and the stored refresh token, as the shell's tests use them.

import { afterAll, beforeAll, beforeEach } from "vitest";

import { fakeCloudControl, type FakeCloudControl } from "../../../tests/fake-cloud/control-client.mjs";
import { DEVELOPMENT_PORT_WAIT_MS, startDevelopmentCloud } from "../../../tests/harness/developmentPort";
import { DEMO_ACCOUNT, type FakeCloud } from "../../../tests/fake-cloud/server.mjs";
import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";

export const DEMO_CREDENTIALS = { email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password };

export interface DemoCloud {
  readonly url: string;
  readonly control: FakeCloudControl;
}

/**
 * Serves the fake cloud with its demo account on the development port for
 * the tests of the calling file (waiting for the port while another file
 * holds it), back to its start state before each test.
 */
export function useDemoCloud(): DemoCloud {
  let cloud: FakeCloud | undefined;
  let control: FakeCloudControl | undefined;
  beforeAll(async () => {
    cloud = await startDevelopmentCloud({ demo: true });
    control = fakeCloudControl(cloud.url);
  }, DEVELOPMENT_PORT_WAIT_MS);
  afterAll(() => cloud?.close());
  beforeEach(async () => {
    await control!.reset();
  });
  return {
    get url() {
      return cloud!.url;
    },
    get control() {
      return control!;
    },
  };
}

const REFRESH_TOKEN_ENTRY = { service: "fr.corvalinde.desktop.auth", user: "refresh_token" };

/** The refresh token in a harness's credential store (this worker's by default), or null. */
export function storedRefreshToken(host: { url: string; token: string } = harness): Promise<string | null> {
  return harnessControl(host, "credentials.get", REFRESH_TOKEN_ENTRY) as Promise<string | null>;
}

/** Puts a refresh token into (or, with null, removes it from) this worker's harness's credential store. */
export async function storeRefreshToken(value: string | null): Promise<void> {
  await harnessControl(harness, "credentials.set", { ...REFRESH_TOKEN_ENTRY, value });
}
