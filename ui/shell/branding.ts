// The product's names as the pages show them.

/** The product name: page title, sidebar heading, sign-in page. */
export const APP_NAME = "Corvalinde";

/** Shown under the product name in the sidebar. */
export const APP_EDITION_NAME = "Corvalinde Desktop";

/** The title of the top bar. */
export const APP_TAGLINE = "Compte rendu de chantier";
