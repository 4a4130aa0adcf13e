// The default recipient lists of the e-mail settings, edited as one text.

/** The addresses joined by "; ". */
export function joinAddressList(addresses: readonly string[]): string {
  return addresses.join("; ");
}

/** Cut at every ";" and ",", each piece trimmed, empty pieces dropped, order kept; no address test, no de-duplication. */
export function splitAddressList(text: string): string[] {
  return text
    .split(/[;,]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}
