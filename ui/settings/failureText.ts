// Texts of failures as the settings pages show them.

/** The message of an error object when it has one; anything else (an API client's rejection record included) gives `fallback`. */
export function ownErrorMessageOr(error: unknown, fallback: string): string {
  return error instanceof Error && error.message.trim() !== "" ? error.message : fallback;
}
