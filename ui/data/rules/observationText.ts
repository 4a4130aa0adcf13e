// The text by which an observation is shown and reported.

/** The formatted text trimmed when not empty, else the raw text trimmed (line breaks kept). */
export function observationDisplayText(observation: { formattedText?: string | null; rawText?: string | null }): string {
  const formatted = (observation.formattedText ?? "").trim();
  return formatted !== "" ? formatted : (observation.rawText ?? "").trim();
}
