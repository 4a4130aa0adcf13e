// The plain message of whatever a report step threw or rejected with.

/** The non-blank message of an error; a non-blank text itself; else the JSON form of the value, else its text form. */
export function reportErrorText(value: unknown): string {
  const message = typeof value === "object" && value !== null ? (value as { message?: unknown }).message : undefined;
  if (typeof message === "string" && message.trim() !== "") return message;
  if (typeof value === "string" && value.trim() !== "") return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // No JSON form (a cycle, a BigInt): the text form below.
  }
  return String(value);
}
