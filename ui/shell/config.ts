// Built-in configuration of the user interface. A development build (the
// harness, the tests, scripts/run) talks to the local cloud stand-in.
const PRODUCTION_API_BASE_URL = "https://api.corvalinde.fr";
const PRODUCTION_WEBSITE_BASE_URL = "https://www.corvalinde.fr";
const DEVELOPMENT_BASE_URL = "http://127.0.0.1:8000";

const APP_VERSION = "1.0.12";

function withoutTrailingSlash(url: string): string {
  return url.endsWith("/") ? url.slice(0, -1) : url;
}

function isDevelopmentBuild(): boolean {
  return import.meta.env.DEV || import.meta.env.VITE_CORVALINDE_CLOUD === "development";
}

export function getApiBaseUrl(): string {
  return withoutTrailingSlash(isDevelopmentBuild() ? DEVELOPMENT_BASE_URL : PRODUCTION_API_BASE_URL);
}

export function getWebsiteBaseUrl(): string {
  return withoutTrailingSlash(isDevelopmentBuild() ? DEVELOPMENT_BASE_URL : PRODUCTION_WEBSITE_BASE_URL);
}

export function getAppVersion(): string {
  return APP_VERSION;
}
