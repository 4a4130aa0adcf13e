// A small client of the cloud API with the shell client's shape, for tests
// against the fake cloud: bearer token and "X-Client-Platform" on every call,
// JSON answers (null when empty), failures rejected with code, message,
// status (0 for a transport failure) and the answer's lists.

import type { CloudApiClient, CloudRequestOptions } from "../cloudSyncApi";

const CLIENT_INFO = { client_platform: "desktop", device_label: "PC de test" };

export interface TestCloudClient extends CloudApiClient {
  readonly access: string;
}

function timeoutOf(options?: CloudRequestOptions): number {
  return typeof options === "object" && options.timeoutMs ? options.timeoutMs : 30_000;
}

async function request(baseUrl: string, access: string | null, method: string, path: string, body: unknown, options?: CloudRequestOptions): Promise<unknown> {
  const headers: Record<string, string> = { "X-Client-Platform": "desktop" };
  if (access) headers.Authorization = `Bearer ${access}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(Object.assign(new Error("Délai dépassé."), { code: "TIMEOUT", status: 0 })), timeoutOf(options));
  });
  const exchange = async () => {
    let res: Response;
    try {
      res = await fetch(baseUrl + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    } catch {
      throw Object.assign(new Error("Erreur réseau."), { code: "NETWORK_ERROR", status: 0 });
    }
    return { res, text: await res.text() };
  };
  const { res, text } = await Promise.race([exchange(), timeout]).finally(() => clearTimeout(timer));
  let parsed: unknown = null;
  try {
    parsed = text === "" ? null : JSON.parse(text);
  } catch {
    parsed = null;
  }
  if (res.ok) return parsed;
  const answer = (parsed ?? {}) as { code?: string; message?: string; errors?: unknown; ack?: unknown };
  throw Object.assign(new Error(answer.message ?? `HTTP ${res.status}`), { code: answer.code ?? `HTTP_${res.status}`, status: res.status, errors: answer.errors, ack: answer.ack });
}

/** Signs in to the fake cloud at `baseUrl` and gives a client holding that session's access token. */
export async function signInTestClient(baseUrl: string, email: string, password: string): Promise<TestCloudClient> {
  const tokens = (await request(baseUrl, null, "POST", "/api/auth/login", { email, password, ...CLIENT_INFO })) as { access: string };
  return {
    access: tokens.access,
    get: <T,>(path: string, options?: CloudRequestOptions) => request(baseUrl, tokens.access, "GET", path, undefined, options) as Promise<T>,
    post: <T,>(path: string, body?: unknown, options?: CloudRequestOptions) => request(baseUrl, tokens.access, "POST", path, body, options) as Promise<T>,
  };
}
