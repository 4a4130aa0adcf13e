// The transport of every cloud request: the host's HTTP client in the
// desktop program, the browser's fetch in a plain development browser; and
// the classification of a request that got no answer.

import { isDesktopRuntime } from "../../platform/bridge";
import { platformFetch } from "../../platform/http";
import { getApiBaseUrl } from "../config";
import type { ApiError } from "./apiErrors";

export const DEFAULT_TIMEOUT_MS = 30_000;

export interface TransportInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
}

/** An answer of any status. */
export interface TransportResponse {
  readonly status: number;
  readonly ok: boolean;
  readonly headers: Headers;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

/**
 * Sends one request and resolves with its answer, whatever its status. In the
 * desktop program `timeoutMs` bounds the establishing of the connection; in a
 * plain browser it aborts the whole request. Rejects with the platform's
 * error when no answer comes (the host's text, or an AbortError).
 */
export async function httpFetch(url: string, init: TransportInit = {}, timeoutMs = DEFAULT_TIMEOUT_MS): Promise<TransportResponse> {
  const method = init.method ?? "GET";
  if (isDesktopRuntime()) {
    return platformFetch(url, { method, headers: init.headers ?? {}, body: init.body, connectTimeout: timeoutMs });
  }
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const response = await fetch(url, { method, headers: init.headers, body: init.body, signal: abort.signal });
    const body = await response.text();
    return {
      status: response.status,
      ok: response.ok,
      headers: response.headers,
      text: async () => body,
      json: async () => JSON.parse(body),
    };
  } finally {
    clearTimeout(timer);
  }
}

function detailOf(error: unknown): string {
  if (error instanceof Error) return error.message.trim();
  if (typeof error === "string") return error.trim();
  return String(error).trim();
}

function isAbort(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}

const containsAny = (text: string, words: readonly string[]) => words.some((word) => text.includes(word));

/**
 * Turns the failure of a request that got no answer into a transport
 * `ApiError` (status 0). `url` is the request's URL, the API base URL when
 * none is given.
 */
export function classifyTransportError(error: unknown, url: string = getApiBaseUrl()): ApiError {
  const detail = detailOf(error);
  const lower = detail.toLowerCase();
  const failure = (code: string, message: string): ApiError => ({ code, message, status: 0 });
  if (isAbort(error)) return failure("TIMEOUT", `Délai dépassé (${url}). Réessayez.`);
  if (containsAny(lower, ["cors", "access-control-allow-origin", "blocked by cors"])) {
    const origin = isDesktopRuntime() ? "application de bureau" : "navigateur de développement";
    return failure(
      "CORS_BLOCKED",
      `Requête bloquée par CORS (${origin}). Lancez l'application de bureau en développement (scripts/run) plutôt que le seul serveur web de développement. Détail : ${detail}`,
    );
  }
  if (containsAny(lower, ["not allowed", "denied", "scope", "url not allowed", "forbidden path", "permission"])) {
    return failure(
      "HTTP_SCOPE_DENIED",
      `URL non autorisée : la liste des adresses HTTP permises par l'application a refusé ${url}. Ajoutez ${url}/* au fichier de permissions de l'application, puis redémarrez-la. Détail : ${detail}`,
    );
  }
  if (containsAny(lower, ["certificate", "ssl", "tls", "cert"])) {
    return failure("TLS_ERROR", `Erreur certificat SSL vers ${url}. Détail : ${detail}`);
  }
  if (lower.includes("error sending request")) {
    return failure(
      "NETWORK_ERROR",
      `Connexion HTTPS impossible depuis l'app Desktop. Ce n'est en général pas un problème de mot de passe ni de partage 4G. Redémarrez l'application ; si ça persiste, vérifiez pare-feu/antivirus. Détail : ${detail}`,
    );
  }
  if (detail !== "") return failure("NETWORK_ERROR", `Impossible de joindre ${url}. ${detail}`);
  return failure("NETWORK_ERROR", `Impossible de joindre ${url}. Vérifiez votre connexion Internet.`);
}
