// The JSON client of the cloud API: bearer token, one refresh and one repeat
// after a 401, failures as `ApiError` records.
//
//   const user = await apiClient.get<AuthUser>("/api/me");
//   await apiClient.post("/api/auth/resend-verification", { email }, { withAuth: false });
//   try { ... } catch (error) { show(errorMessage(error)); }

import { tokenStorage } from "../auth/tokenStorage";
import { getApiBaseUrl } from "../config";
import type { ApiError } from "./apiErrors";
import { CLIENT_PLATFORM } from "./clientInfo";
import { refreshAccessToken } from "./tokenRefresh";
import { classifyTransportError, DEFAULT_TIMEOUT_MS, httpFetch, type TransportInit, type TransportResponse } from "./transport";

export { aiErrorMessage, errorMessage, isApiError, type ApiError } from "./apiErrors";

export interface ApiRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
}

export interface ApiRequestOptions {
  /** Carry the bearer token and refresh once after a 401 (default true). */
  withAuth?: boolean;
  /** Bounds the establishing of the connection, in ms (default 30,000). */
  timeoutMs?: number;
}

function headersFor(init: ApiRequestInit, withAuth: boolean): Record<string, string> {
  const headers: Record<string, string> = { ...init.headers };
  const hasContentType = Object.keys(headers).some((name) => name.toLowerCase() === "content-type");
  if (init.body !== undefined && !hasContentType) headers["Content-Type"] = "application/json";
  headers["X-Client-Platform"] = CLIENT_PLATFORM;
  const access = withAuth ? tokenStorage.getAccess() : null;
  if (access) headers.Authorization = `Bearer ${access}`;
  return headers;
}

async function send(url: string, init: ApiRequestInit, withAuth: boolean, timeoutMs: number): Promise<TransportResponse> {
  const request: TransportInit = { method: init.method ?? "GET", headers: headersFor(init, withAuth), body: init.body };
  try {
    return await httpFetch(url, request, timeoutMs);
  } catch (error) {
    throw classifyTransportError(error, url);
  }
}

function parsedOrNull(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function failureOf(status: number, body: unknown): ApiError {
  const fields = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  const fallback = status >= 500 ? "Erreur serveur. Réessayez ou contactez le support." : "Erreur réseau.";
  const message = typeof fields.message === "string" ? fields.message : typeof fields.error === "string" ? fields.error : fallback;
  const failure: ApiError = { code: typeof fields.code === "string" ? fields.code : `HTTP_${status}`, message, status };
  if (fields.errors !== undefined) failure.errors = fields.errors;
  if (fields.ack !== undefined) failure.ack = fields.ack;
  return failure;
}

/**
 * One call of the cloud API: `path` (beginning with "/") after the API base
 * URL. Resolves with the parsed JSON body (null for an empty or unparsable
 * one); rejects with an `ApiError`.
 */
export async function apiRequest<T = unknown>(path: string, init: ApiRequestInit = {}, options: boolean | ApiRequestOptions = true): Promise<T> {
  const { withAuth = true, timeoutMs = DEFAULT_TIMEOUT_MS } = typeof options === "boolean" ? { withAuth: options } : options;
  const url = `${getApiBaseUrl()}${path}`;
  const session = tokenStorage.currentSession();
  let response = await send(url, init, withAuth, timeoutMs);
  // The refresh and the repeat belong to the session of the first request: a
  // sign-out or another sign-in meanwhile must not send it as another account.
  const sameSession = () => tokenStorage.currentSession() === session;
  if (response.status === 401 && withAuth && (await refreshAccessToken(session)) && sameSession()) {
    response = await send(url, init, withAuth, timeoutMs);
  }
  let text: string;
  try {
    text = await response.text();
  } catch (error) {
    throw classifyTransportError(error, url);
  }
  const body = parsedOrNull(text);
  if (!response.ok) throw failureOf(response.status, body);
  return body as T;
}

/** A body as JSON, or none for an absent or false value. */
function jsonBody(body: unknown): string | undefined {
  return body ? JSON.stringify(body) : undefined;
}

/** The form every caller uses. */
export const apiClient = {
  get<T = unknown>(path: string, options?: boolean | ApiRequestOptions): Promise<T> {
    return apiRequest<T>(path, { method: "GET" }, options);
  },
  post<T = unknown>(path: string, body?: unknown, options?: boolean | ApiRequestOptions): Promise<T> {
    return apiRequest<T>(path, { method: "POST", body: jsonBody(body) }, options);
  },
  patch<T = unknown>(path: string, body?: unknown): Promise<T> {
    return apiRequest<T>(path, { method: "PATCH", body: jsonBody(body) });
  },
  delete<T = unknown>(path: string): Promise<T> {
    return apiRequest<T>(path, { method: "DELETE" });
  },
};
