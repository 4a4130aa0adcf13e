// What a failed cloud call is, and the French text the user sees for it.

/**
 * The value with which the cloud client rejects: a plain record, never an
 * exception object. A transport failure (no answer at all) carries code,
 * message and status 0 only.
 */
export interface ApiError {
  /** The server's code, "HTTP_" and the status, or a transport code. */
  code: string;
  message: string;
  /** The answer body's `errors` member, as received. */
  errors?: unknown;
  /** The answer body's `ack` member, as received. */
  ack?: unknown;
  /** The HTTP status; 0 when no answer came. */
  status: number;
}

export const TRANSPORT_ERROR_CODES = ["NETWORK_ERROR", "HTTP_SCOPE_DENIED", "CORS_BLOCKED", "TLS_ERROR", "TIMEOUT"] as const;

export const API_ERROR_MESSAGES: Readonly<Record<string, string>> = {
  EMAIL_NOT_VERIFIED: "Vérifiez votre email avant de vous connecter.",
  NETWORK_ERROR: "Réseau indisponible. Vérifiez votre connexion.",
  TIMEOUT: "Délai dépassé. Réessayez.",
  UNAUTHORIZED: "Session expirée. Reconnectez-vous.",
  INVALID_REFRESH: "Session expirée. Reconnectez-vous.",
  INVALID_CREDENTIALS: "Email ou mot de passe incorrect.",
  AI_QUOTA_EXCEEDED: "Quota IA atteint pour ce mois. La saisie manuelle reste possible.",
  PAYLOAD_TOO_LARGE: "Texte trop long pour l'IA. Réduisez la longueur.",
  AI_PROVIDER_NOT_CONFIGURED: "Service IA temporairement indisponible.",
  RATE_LIMITED: "Trop de requêtes IA. Réessayez dans une minute.",
};

export const GENERIC_ERROR_MESSAGE = "Une erreur est survenue. Réessayez.";
/** What the user reads for any failure of the credential store; its own text goes to the log only. */
export const CREDENTIAL_STORE_MESSAGE = "Le trousseau de clés de cet ordinateur est indisponible ou verrouillé : vos identifiants n'ont pas pu y être lus ou enregistrés.";
const CREDENTIAL_STORE_FAILURE = /^keyring (init|read|write|delete) failed: /;
export const AI_FALLBACK_MESSAGE = "Fonction IA indisponible. La saisie manuelle reste possible.";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/** A non-blank text, trimmed; else "". */
function trimmedText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

function codeOf(value: unknown): string {
  return isRecord(value) ? trimmedText(value.code) : "";
}

/** True for a record that has both a code and a message (an `ApiError` or a transport error). */
export function isApiError(value: unknown): value is ApiError {
  return codeOf(value) !== "" && isRecord(value) && typeof value.message === "string";
}

/** True for a record whose code is one of the transport codes. */
export function isTransportError(value: unknown): value is ApiError {
  return (TRANSPORT_ERROR_CODES as readonly string[]).includes(codeOf(value));
}

/** The error's own text: an exception's message, a text, or a record's message, else its error member. */
function ownText(error: unknown): string {
  if (error instanceof Error) return error.message.trim();
  if (typeof error === "string") return error.trim();
  if (isRecord(error)) return trimmedText(error.message) || trimmedText(error.error);
  return "";
}

function messageOr(error: unknown, fallback: string): string {
  if (codeOf(error) !== "") {
    const message = trimmedText((error as Record<string, unknown>).message);
    // The detailed transport text says more than the table's row.
    if (message !== "" && isTransportError(error)) return message;
    const known = API_ERROR_MESSAGES[codeOf(error)];
    if (known !== undefined) return known;
    if (message !== "") return message;
  }
  const own = ownText(error);
  if (CREDENTIAL_STORE_FAILURE.test(own)) return CREDENTIAL_STORE_MESSAGE;
  return own || fallback;
}

/** The French text to show for any error value; never fails. */
export function errorMessage(error: unknown): string {
  return messageOr(error, GENERIC_ERROR_MESSAGE);
}

/** As `errorMessage`, with a page's own fallback (such as "Suppression impossible") in place of the generic one. */
export function errorMessageOr(error: unknown, fallback: string): string {
  return messageOr(error, fallback);
}

/** As `errorMessage`, with the text-assistance fallback in place of the generic one. */
export function aiErrorMessage(error: unknown): string {
  return messageOr(error, AI_FALLBACK_MESSAGE);
}
