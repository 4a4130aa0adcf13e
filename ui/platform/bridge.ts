// The page's side of the bridge to the host.
//
// A call is one POST to the host's endpoint for the command. Arguments travel
// as JSON; a call that also carries bytes sends one body: 4 bytes of
// big-endian JSON length, the JSON, then the raw bytes. The host answers with
// JSON, or raw bytes for operations that return bytes; any other status
// rejects the call with the answer's text as the rejection value (a string).

/** What the host injects at document start (the program and the harness). */
export interface HostBridge {
  /** Base of every call, ending in "/": "ipc://localhost/" or "http://127.0.0.1:<port>/ipc/". */
  endpoint: string;
  /** Extra headers of every call (the harness token). */
  headers?: Record<string, string>;
}

declare global {
  interface Window {
    __CORVALINDE_BRIDGE__?: HostBridge;
  }
}

export function getHostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__CORVALINDE_BRIDGE__;
}

/** True when the page runs inside the desktop host (or the harness). */
export function isDesktopRuntime(): boolean {
  return getHostBridge() !== undefined;
}

export type InvokeArgs = Record<string, unknown>;

function encodeBody(args: InvokeArgs, bytes?: ArrayBuffer | Uint8Array): ArrayBuffer | string {
  const json = JSON.stringify(args);
  if (bytes === undefined) return json;
  const jsonBytes = new TextEncoder().encode(json);
  const raw = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const body = new Uint8Array(4 + jsonBytes.length + raw.length);
  new DataView(body.buffer).setUint32(0, jsonBytes.length, false);
  body.set(jsonBytes, 4);
  body.set(raw, 4 + jsonBytes.length);
  // Always an ArrayBuffer: WebKit crashes on Blob or File fetch bodies.
  return body.buffer;
}

async function post(command: string, args: InvokeArgs, bytes?: ArrayBuffer | Uint8Array): Promise<Response> {
  const bridge = getHostBridge();
  if (!bridge) throw "Commande indisponible hors de l'application de bureau";
  const response = await fetch(bridge.endpoint + encodeURIComponent(command), {
    method: "POST",
    headers: { ...(bridge.headers ?? {}), "Content-Type": bytes === undefined ? "application/json" : "application/octet-stream" },
    body: encodeBody(args, bytes),
  });
  if (!response.ok) throw await response.text();
  return response;
}

/**
 * Calls a host command or platform operation and resolves with its JSON
 * answer. Rejects with the host's error text (a string).
 */
export async function invoke<T = unknown>(command: string, args: InvokeArgs = {}, bytes?: ArrayBuffer | Uint8Array): Promise<T> {
  const response = await post(command, args, bytes);
  const text = await response.text();
  return (text === "" ? null : JSON.parse(text)) as T;
}

/** Like `invoke`, for operations that answer raw bytes. */
export async function invokeBytes(command: string, args: InvokeArgs = {}, bytes?: ArrayBuffer | Uint8Array): Promise<Uint8Array> {
  const response = await post(command, args, bytes);
  return new Uint8Array(await response.arrayBuffer());
}
