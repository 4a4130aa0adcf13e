// The host's user verification and protected data ("plugin:biometry|..."),
// standing in for Windows Hello. Rejections are texts for the user
// (cancelled, refused, not available, nothing stored).
import { invoke } from "./bridge";

const op = (name: string) => `plugin:biometry|${name}`;

export interface BiometryStatus {
  isAvailable: boolean;
  /** Why verification is not available (only when isAvailable is false). */
  error?: string;
  /** "biometryNotAvailable" when isAvailable is false. */
  errorCode?: string;
}

/** Where protected data is kept: one entry per domain and name. */
export interface DataOptions {
  domain: string;
  name: string;
}

export interface PromptOptions {
  /** The text shown to the user in the confirmation. */
  reason: string;
  /** The label of the cancel button, when the prompt shows one. */
  cancelTitle?: string;
}

export interface ProtectedData extends DataOptions {
  data: string;
}

export function biometryStatus(): Promise<BiometryStatus> {
  return invoke<BiometryStatus>(op("status"));
}

/** Asks the user to confirm; rejects when cancelled, refused or not available. */
export async function authenticate(options: PromptOptions): Promise<void> {
  await invoke<null>(op("authenticate"), { ...options });
}

/** Whether data is stored under the domain and name; never asks the user. */
export function hasData(options: DataOptions): Promise<boolean> {
  return invoke<boolean>(op("has_data"), { ...options });
}

/** Asks the user to confirm, then gives the stored data; rejects when nothing is stored. */
export function getData(options: DataOptions & PromptOptions): Promise<ProtectedData> {
  return invoke<ProtectedData>(op("get_data"), { ...options });
}

/** Stores `data` under the domain and name, replacing earlier data. */
export async function setData(options: DataOptions & { data: string }): Promise<void> {
  await invoke<null>(op("set_data"), { ...options });
}

/** Removes the data; resolves also when nothing is stored. */
export async function removeData(options: DataOptions): Promise<void> {
  await invoke<null>(op("remove_data"), { ...options });
}
