// The saved login: the e-mail address and password kept in the host's
// protected data, released only after the user's confirmation. Local storage
// holds the address alone (the hint), so the sign-in page can fill it in
// without asking anything; the password never leaves protected storage
// except to sign in.

import { biometryStatus, getData, hasData, removeData, setData } from "../../platform/biometry";

const APP_IDENTIFIER = "fr.corvalinde.desktop";
const SAVED_LOGIN = { domain: APP_IDENTIFIER, name: "saved-login-v1" } as const;
export const EMAIL_HINT_KEY = "cv_saved_login_email_hint";

const UNLOCK_REASON = "Déverrouillez vos identifiants Corvalinde avec la confirmation du système";
const UNLOCK_CANCEL_LABEL = "Annuler";

export interface SavedCredentials {
  email: string;
  password: string;
}

function readHint(): string | null {
  try {
    return window.localStorage.getItem(EMAIL_HINT_KEY);
  } catch {
    return null;
  }
}

function removeHint(): void {
  try {
    window.localStorage.removeItem(EMAIL_HINT_KEY);
  } catch {
    // Unreadable storage holds no hint to remove.
  }
}

/** Whether the host can confirm the user and keep protected data; false when its status cannot be read. */
export async function isWindowsHelloAvailable(): Promise<boolean> {
  try {
    return (await biometryStatus()).isAvailable === true;
  } catch {
    return false;
  }
}

/**
 * The address of the saved login, from the hint; null when nothing is saved
 * (a hint left behind is removed), when the hint is missing, or on any
 * failure. Never asks the user anything.
 */
export async function getSavedLoginEmail(): Promise<string | null> {
  try {
    if (await hasData(SAVED_LOGIN)) return readHint();
    removeHint();
    return null;
  } catch {
    return null;
  }
}

/** Replaces the saved login, then writes the hint; rejects with the platform's error (no hint written then). */
export async function saveLogin(email: string, password: string): Promise<void> {
  await setData({ ...SAVED_LOGIN, data: JSON.stringify({ email, password }) });
  window.localStorage.setItem(EMAIL_HINT_KEY, email);
}

/** Removes the saved login, then the hint; rejects with the platform's error when the removal fails. */
export async function forgetSavedLogin(): Promise<void> {
  await removeData(SAVED_LOGIN);
  removeHint();
}

/**
 * Asks the user to confirm, then gives the saved address and password; null
 * when either is missing or empty. Rejects when the user cancels, when
 * nothing is saved, or when the stored data is not JSON.
 */
export async function unlockSavedLogin(): Promise<SavedCredentials | null> {
  const stored = await getData({ ...SAVED_LOGIN, reason: UNLOCK_REASON, cancelTitle: UNLOCK_CANCEL_LABEL });
  const parsed: unknown = JSON.parse(stored.data);
  if (typeof parsed !== "object" || parsed === null) return null;
  const { email, password } = parsed as Record<string, unknown>;
  if (typeof email !== "string" || typeof password !== "string" || email === "" || password === "") return null;
  return { email, password };
}
