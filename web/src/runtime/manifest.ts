// The company manifest as the page reads it. It arrives as raw JSON, so every key is optional
// and every read checks the type it expects.

export interface GameEntry {
  gameId?: string;
  name?: string;
  splashArt?: string;
  pillImage?: string;
  apiUri?: string;
  supportedLanguages?: string[];
  auth?: { requiredEntitlement?: string; clientId?: string; scopes?: unknown };
  launch?: { args?: unknown };
  launchArgs?: unknown;
  ui?: { presentation?: string };
  [key: string]: unknown;
}

export interface CompanyManifest {
  clientId?: string;
  company?: string;
  apiUri?: string;
  features?: { auth?: unknown; admin?: unknown; printAndPlay?: unknown; [key: string]: unknown };
  auth?: {
    mode?: string;
    provider?: string;
    auth0?: {
      domain?: unknown;
      clientId?: unknown;
      scopes?: unknown;
      entitlementClaim?: unknown;
      callbackUrls?: unknown;
    };
  };
  theme?: { logo?: string; icon?: string };
  ui?: { presentation?: string; defaultGamePresentation?: string };
  games?: GameEntry[];
  [key: string]: unknown;
}

export interface Features {
  auth: boolean;
  admin: boolean;
  printAndPlay: boolean;
}

export interface Auth0Config {
  domain: string;
  clientId: string;
  scopes: string[];
  entitlementClaim?: string;
  callbackUrls: string[];
}

export const DEFAULT_AUTH0_SCOPES: readonly string[] = ["openid", "profile", "email", "offline_access"];

type Maybe<T> = T | null | undefined;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** The games list, or an empty one when the manifest has none. */
export function gamesOf(manifest: Maybe<CompanyManifest>): GameEntry[] {
  const games = manifest?.games;
  return Array.isArray(games) ? games.filter(isObject) : [];
}

export function readFeatures(manifest: Maybe<CompanyManifest>): Features {
  const features = isObject(manifest?.features) ? manifest.features : {};
  const auth = isObject(manifest?.auth) ? manifest.auth : null;
  // A value that is given (a false too) decides; only a missing or null one takes the default.
  const flag = (value: unknown, fallback: boolean) => (value === undefined || value === null ? fallback : Boolean(value));
  return {
    auth: flag(features.auth, auth !== null && auth.mode !== "none"),
    admin: flag(features.admin, false),
    printAndPlay: flag(features.printAndPlay, false),
  };
}

export function resolveApiUri(manifest: Maybe<CompanyManifest>, game: Maybe<GameEntry>): string | null {
  return nonEmptyText(game?.apiUri) ?? nonEmptyText(manifest?.apiUri);
}

export function resolveLaunchArgs(game: Maybe<GameEntry>): unknown[] {
  const launch = isObject(game?.launch) ? game.launch : null;
  if (launch && Array.isArray(launch.args)) return launch.args;
  if (Array.isArray(game?.launchArgs)) return game.launchArgs;
  return [];
}

function trimmedList(value: unknown[]): string[] {
  return value.filter((v): v is string => typeof v === "string").map((v) => v.trim()).filter((v) => v !== "");
}

export function deriveAuth0Config(manifest: Maybe<CompanyManifest>, game: Maybe<GameEntry>): Auth0Config | null {
  const auth = isObject(manifest?.auth) ? manifest.auth : null;
  if (!auth || auth.provider !== "auth0" || !isObject(auth.auth0)) return null;
  const auth0 = auth.auth0;
  const gameAuth = isObject(game?.auth) ? game.auth : {};

  const domain = (typeof auth0.domain === "string" ? auth0.domain : "")
    .trim()
    .replace(/^https?:\/\//, "")
    .replace(/\/+$/, "");
  const clientId = (nonEmptyText(gameAuth.clientId) ?? (typeof auth0.clientId === "string" ? auth0.clientId : "")).trim();
  if (domain === "" || clientId === "") return null;

  const source = Array.isArray(gameAuth.scopes) ? gameAuth.scopes : Array.isArray(auth0.scopes) ? auth0.scopes : null;
  const scopes = [...new Set(source ? trimmedList(source) : DEFAULT_AUTH0_SCOPES)];

  const claim = typeof auth0.entitlementClaim === "string" ? auth0.entitlementClaim.trim() : "";
  return {
    domain,
    clientId,
    scopes,
    ...(claim !== "" ? { entitlementClaim: claim } : {}),
    callbackUrls: Array.isArray(auth0.callbackUrls) ? trimmedList(auth0.callbackUrls) : [],
  };
}

export function isSignInEnabled(manifest: Maybe<CompanyManifest>, game: Maybe<GameEntry>): boolean {
  return (
    readFeatures(manifest).auth &&
    (deriveAuth0Config(manifest, game) !== null || resolveApiUri(manifest, game) !== null)
  );
}
