// The page's client of the host's HTTP service ("plugin:http|...").
//
// One request is: fetch (the host checks the URL against its HTTP scope and
// sends nothing outside it) -> a request id; fetch_send -> the head (any
// status: a 401 or a 500 is an answer); fetch_read_body repeated -> raw
// chunks, an EMPTY chunk meaning the end of the body (or fetch_body_to_file:
// the host writes the body into a file of its file scope); fetch_multipart in
// place of fetch sends a form whose file the host reads from disk; fetch_cancel when
// the caller aborts, fetch_cancel_body when the body is abandoned.
// Transport failures reject with the host's text as a string: "url not
// allowed on the configured scope: <url>", "error sending request: ...",
// "error decoding response body: ...". An abort rejects with a DOMException
// named "AbortError", as the browser's fetch does.

import { invoke, invokeBytes } from "./bridge";

export type PlatformHeadersInit = Headers | Record<string, string> | ReadonlyArray<readonly [string, string]>;

export interface PlatformFetchInit {
  method?: string;
  headers?: PlatformHeadersInit;
  /** Sent as raw bytes (a text as UTF-8). */
  body?: string | ArrayBuffer | Uint8Array | null;
  /** Bounds the establishing of the connection, in ms (host default 30,000). */
  connectTimeout?: number;
  signal?: AbortSignal;
}

export interface PlatformResponse {
  readonly status: number;
  readonly statusText: string;
  readonly ok: boolean;
  /** The URL of the final answer, after redirects. */
  readonly url: string;
  readonly headers: Headers;
  arrayBuffer(): Promise<ArrayBuffer>;
  text(): Promise<string>;
  json(): Promise<unknown>;
  /**
   * Writes the body into the file at `path` (absolute; the host refuses a
   * path outside its file scope) without passing it through the page: the
   * host puts it in place, flushed, once the whole body came, and resolves
   * with its byte count and time of last change. On a failure the file at
   * `path` stays as it was.
   */
  saveBodyTo(path: string): Promise<SavedBody>;
  /** Abandons a body not read to its end. */
  cancelBody(): Promise<void>;
}

/** A body written into a file: its size and the file's time of last change (ms since the epoch). */
export interface SavedBody {
  size: number;
  modificationTime: number;
}

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function headerPairs(init: PlatformHeadersInit | undefined): [string, string][] {
  if (init === undefined) return [];
  if (typeof Headers !== "undefined" && init instanceof Headers) return [...init.entries()];
  if (Array.isArray(init)) return init.map(([name, value]) => [name, value]);
  return Object.entries(init as Record<string, string>);
}

function bodyBytes(body: PlatformFetchInit["body"]): Uint8Array | undefined {
  if (body === undefined || body === null) return undefined;
  if (typeof body === "string") return new TextEncoder().encode(body);
  return body instanceof Uint8Array ? body : new Uint8Array(body);
}

// A response dropped without its body being read or cancelled would keep
// the host's transfer (and what it buffered) alive: cancel it when the
// response is collected. Reading or cancelling unregisters it first.
const unreadBodies = new FinalizationRegistry<number>((rid) => {
  void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
});

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

function toHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A value Headers cannot hold (characters beyond Latin-1) is left out
      // of this view only; nothing the callers read depends on such values.
    }
  }
  return headers;
}

function clientConfigOf(url: string, init: Omit<PlatformFetchInit, "body">): Record<string, unknown> {
  const clientConfig: Record<string, unknown> = {
    method: (init.method ?? "GET").toUpperCase(),
    url,
    headers: headerPairs(init.headers),
  };
  if (init.connectTimeout !== undefined) clientConfig.connectTimeout = init.connectTimeout;
  return clientConfig;
}

/**
 * Sends one request through the host and resolves with its answer once the
 * head is in; the body is read on demand. Rejects with the host's failure
 * text, or an AbortError when `signal` aborts.
 */
export async function platformFetch(url: string, init: PlatformFetchInit = {}): Promise<PlatformResponse> {
  if (init.signal?.aborted) throw abortError();
  const rid = await invoke<number>("plugin:http|fetch", { clientConfig: clientConfigOf(url, init) }, bodyBytes(init.body));
  return responseOf(rid, init.signal);
}

/** A local file sent as the last part of a multipart form. */
export interface PlatformMultipartFile {
  /** Absolute path of a regular file of the host's file scope. */
  path: string;
  /** Name of the file part. */
  fieldName: string;
  /** File name given in the file part. */
  fileName: string;
  /** Content type of the file part. */
  mimeType: string;
  /** Text fields, sent in this order before the file. */
  fields: ReadonlyArray<readonly [string, string]>;
}

/**
 * Sends a multipart form whose file the host reads from disk as the request
 * goes out (its bytes never pass through the page); the host sets the form's
 * Content-Type and length. Answers as `platformFetch`; a file outside the
 * file scope, a link, a folder or a pipe is refused with the file service's
 * text before anything is sent.
 */
export async function platformUploadFile(url: string, init: Omit<PlatformFetchInit, "body"> & { file: PlatformMultipartFile }): Promise<PlatformResponse> {
  if (init.signal?.aborted) throw abortError();
  const { path, fieldName, fileName, mimeType, fields } = init.file;
  const rid = await invoke<number>("plugin:http|fetch_multipart", {
    clientConfig: clientConfigOf(url, init),
    path,
    fieldName,
    fileName,
    mimeType,
    fields: fields.map(([name, value]) => [name, value]),
  });
  return responseOf(rid, init.signal);
}

/** The answer of the request `rid`, once its head is in. */
async function responseOf(rid: number, signal: AbortSignal | undefined): Promise<PlatformResponse> {
  let settled = false;  // body ended, failed or cancelled: nothing left to cancel
  let aborted = false;
  const onAbort = () => {
    aborted = true;
    if (!settled) void invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
  };
  signal?.addEventListener("abort", onAbort, { once: true });
  if (signal?.aborted) onAbort();
  const finish = () => {
    settled = true;
    signal?.removeEventListener("abort", onAbort);
  };
  const rethrow = (error: unknown): never => {
    finish();
    throw aborted ? abortError() : error;
  };

  let head: Head;
  try {
    head = await invoke<Head>("plugin:http|fetch_send", { rid });
  } catch (error) {
    return rethrow(error);
  }
  if (aborted) return rethrow(null);

  let body: Promise<ArrayBuffer> | undefined;
  const unreadToken = {};
  const readBody = async (): Promise<ArrayBuffer> => {
    unreadBodies.unregister(unreadToken);
    const chunks: Uint8Array[] = [];
    let size = 0;
    try {
      for (;;) {
        const chunk = await invokeBytes("plugin:http|fetch_read_body", { rid });
        if (aborted) return rethrow(null);
        if (chunk.length === 0) break;
        chunks.push(chunk);
        size += chunk.length;
      }
    } catch (error) {
      return rethrow(error);
    }
    finish();
    const all = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) {
      all.set(chunk, at);
      at += chunk.length;
    }
    return all.buffer;
  };
  const arrayBuffer = () => (body ??= readBody());
  const saveBodyTo = async (path: string): Promise<SavedBody> => {
    if (body !== undefined) throw new Error("body already read");
    // The body is taken: a later read fails rather than wait for nothing.
    body = Promise.reject(new Error("body written to a file"));
    body.catch(() => undefined);
    unreadBodies.unregister(unreadToken);
    try {
      const written = await invoke<{ size: number; mtime: number }>("plugin:http|fetch_body_to_file", { rid, path });
      if (aborted) return rethrow(null);
      finish();
      return { size: written.size, modificationTime: written.mtime };
    } catch (error) {
      return rethrow(error);
    }
  };
  const text = async () => new TextDecoder().decode(await arrayBuffer());

  const response: PlatformResponse = {
    status: head.status,
    statusText: head.statusText,
    ok: head.status >= 200 && head.status < 300,
    url: head.url,
    headers: toHeaders(head.headers),
    arrayBuffer,
    text,
    saveBodyTo,
    async json() {
      return JSON.parse(await text());
    },
    async cancelBody() {
      if (settled || body !== undefined) return;
      unreadBodies.unregister(unreadToken);
      finish();
      await invoke("plugin:http|fetch_cancel_body", { rid });
    },
  };
  unreadBodies.register(response, rid, unreadToken);
  return response;
}
