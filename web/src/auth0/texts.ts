// Texts of the Pellucine account panel and of the Auth0 session check.
export const PANEL_TITLE = "Quillmere Pellucine";
export const LOG_IN = "Log in to Quillmere Pellucine";
export const CANCEL = "Cancel";
export const SIGN_OUT = "Sign out";
export const SIGNING_OUT = "Signing out…";
export const MEMBER_FALLBACK = "Quillmere Pellucine member";
/** The badge letter when the account has no name: the first letter of Pellucine. */
export const BADGE_FALLBACK = "P";
export const ACCESS_HEADING = "Quillmere Pellucine access";

export const FLAG_LABELS = {
  cardUpload: "Card data refresh",
  dev_access: "Pre-production client",
  grantAccess: "Production client",
} as const;

const ACCESS_PHRASES: Record<string, string> = {
  cardUpload: "card data refresh access",
  dev_access: "Quillmere pre-production access",
  grantAccess: "Quillmere access",
};
/** For an entitlement the launcher has no name for. */
const ACCESS_PHRASE_OTHER = "access to this game";

export function missingAccessNotice(entitlement: string): string {
  const phrase = Object.hasOwn(ACCESS_PHRASES, entitlement) ? ACCESS_PHRASES[entitlement] : ACCESS_PHRASE_OTHER;
  return `This Quillmere Pellucine account does not include ${phrase}. Sign out to use another account.`;
}

/** Native error texts, lower-cased, and what the panel shows for each; the first match wins. */
export const AUTH0_ERRORS: readonly (readonly [string, string])[] = [
  ["auth0 login was cancelled", "Quillmere Pellucine login cancelled."],
  ["auth0 login timed out", "Quillmere Pellucine login timed out. Try again."],
  ["could not reserve an auth0 callback port", "Close other Quillmere Launcher windows and try again."],
  ["could not open the system browser", "We couldn’t open your browser. Check your default browser and try again."],
  ["access_denied", "Quillmere Pellucine login was cancelled or access was denied."],
];
export const AUTH0_ERROR_OTHER = "We couldn’t log in to Quillmere Pellucine. Try again.";

export const DURABLE_UNAVAILABLE = "durableSessionUnavailable:";
export const sessionCheckFailed = (key: string, error: string) => `Auth0 session check failed for ${key}: ${error}`;
export const refreshBackingOff = (key: string) =>
  `Auth0 session for ${key} expires within 60 s after a refresh; checking again with growing pauses`;
