// Company manifests and session summaries for the shell and sign-in tests.
import { builtInAuth0Config } from "../src/auth0/builtInConfig";
import type { Auth0SessionSummary } from "../src/auth0/entitlements";
import type { CompanyManifest, GameEntry } from "../src/runtime/manifest";

export const NOW_MS = Date.UTC(2031, 0, 1);

export const products: GameEntry[] = [
  { gameId: "quillmere-prod", name: "Quillmere Varnholt", apiUri: "https://api.quillmere.test/", splashArt: "/quillmere/splash.webp" },
  { gameId: "quillmere-dev", name: "Quillmere Varnholt Dev", apiUri: "https://api.quillmere.test/" },
  { gameId: "quillmere-internal", name: "Quillmere Varnholt Internal", apiUri: "https://api.quillmere.test/" },
];

export function quillmereManifest(extra: Partial<CompanyManifest> = {}): CompanyManifest {
  return {
    clientId: "quillmere",
    company: "Quillmere",
    ui: { presentation: "quillmere" },
    features: { auth: true, admin: true },
    auth: { mode: "game", provider: "auth0", auth0: { ...builtInAuth0Config } },
    games: products,
    ...extra,
  };
}

export function session(
  group: Record<string, unknown> | null,
  { expiresInS = 3600, name = "Ada", nowMs = NOW_MS }: { expiresInS?: number; name?: string; nowMs?: number } = {},
): Auth0SessionSummary {
  return {
    subject: "auth0|ada",
    name,
    email: "ada@example.com",
    expiresAt: nowMs / 1000 + expiresInS,
    ...(group ? { entitlements: { quillmereVarnholtPublic: group } } : {}),
    persistence: "persistent",
  };
}
