// Error texts as the data store compares them.

/** The message of an error, or its text form when it is not an error object. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** True when the error text holds `phrase`, ignoring case. */
export function errorMentions(error: unknown, phrase: string): boolean {
  return errorText(error).toLowerCase().includes(phrase.toLowerCase());
}
