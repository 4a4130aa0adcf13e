// Counted words of the project pages.

/**
 * "n words": each word takes a final s when `plural` holds, by default when
 * n is greater than 1 ("1 chantier actif", "2 chantiers actifs").
 */
export function countedWords(count: number, words: string, plural = count > 1): string {
  const shown = plural ? words.split(" ").map((word) => `${word}s`).join(" ") : words;
  return `${count} ${shown}`;
}
