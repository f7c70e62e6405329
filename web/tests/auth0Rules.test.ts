import { describe, expect, it } from "vitest";
import { builtInAuth0Config, matchesBuiltInAuth0Config } from "../src/auth0/builtInConfig";
import { entitlementFlags, type Auth0SessionSummary } from "../src/auth0/entitlements";
import { auth0ErrorText } from "../src/auth0/errorText";
import { dueKeys, refreshCandidates, refreshDelay, type SessionState } from "../src/auth0/refreshPlan";
import { missingAccessNotice } from "../src/auth0/texts";
import { deriveAuth0Config, type Auth0Config, type CompanyManifest } from "../src/runtime/manifest";
import { NOW_MS, session } from "./auth0Fixtures";

describe("builtInAuth0Config", () => {
  it("carries the products' settings in their fixed form", () => {
    expect(builtInAuth0Config.scopes).toEqual(["openid", "profile", "email", "offline_access"]);
    expect(builtInAuth0Config.callbackUrls).toEqual([
      "http://127.0.0.1:42819/oauth2/callback",
      "http://127.0.0.1:42820/oauth2/callback",
      "http://127.0.0.1:42821/oauth2/callback",
    ]);
    expect(builtInAuth0Config.clientId).toMatch(/^[A-Za-z0-9]{32}$/);
    expect(new URL(builtInAuth0Config.entitlementClaim as string).pathname).toBe("/entitlements");
    expect(builtInAuth0Config.domain).not.toMatch(/^https?:|\/$/);
  });

  const built = builtInAuth0Config as Auth0Config;
  it.each<[string, unknown, Auth0Config | null, boolean]>([
    ["the built-in settings for a product", "quillmere-dev", { ...built }, true],
    ["any other game", "fluxmoren-playtest", { ...built }, false],
    ["no settings", "quillmere-prod", null, false],
    ["another client id", "quillmere-prod", { ...built, clientId: "x".repeat(32) }, false],
    ["no entitlement claim", "quillmere-prod", { ...built, entitlementClaim: undefined }, false],
    ["scopes in another order", "quillmere-prod", { ...built, scopes: [...built.scopes].reverse() }, false],
    ["one callback fewer", "quillmere-prod", { ...built, callbackUrls: built.callbackUrls.slice(1) }, false],
    ["empty scopes", "quillmere-prod", { ...built, scopes: [] }, false],
  ])("matchesBuiltInAuth0Config: %s", (_, id, config, want) => {
    expect(matchesBuiltInAuth0Config(id, config)).toBe(want);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>, boolean]>([
    ["the manifest's own values", {}, {}, true],
    ["a domain written as a URL", { domain: ` https://${builtInAuth0Config.domain}/ ` }, {}, true],
    ["repeated scopes collapse to the built-in list", { scopes: [...builtInAuth0Config.scopes, " openid "] }, {}, true],
    ["a game's empty scopes list", {}, { scopes: [] }, false],
    ["a game's own client id", {}, { clientId: "Zz".repeat(16) }, false],
  ])("product settings derived from %s match: %s", (_, auth0, gameAuth, want) => {
    const manifest: CompanyManifest = { auth: { provider: "auth0", auth0: { ...builtInAuth0Config, ...auth0 } } };
    const config = deriveAuth0Config(manifest, { gameId: "quillmere-prod", auth: gameAuth });
    expect(matchesBuiltInAuth0Config("quillmere-prod", config)).toBe(want);
  });
});

describe("entitlementFlags", () => {
  const at = (s: Auth0SessionSummary | null) => entitlementFlags(s, NOW_MS);
  it.each<[string, Auth0SessionSummary | null, [boolean, boolean, boolean]]>([
    ["no session", null, [false, false, false]],
    ["a group without grantAccess grants it", session({}), [false, false, true]],
    ["grantAccess false is not granted", session({ grantAccess: false, dev_access: true }), [false, true, false]],
    ["a text \"true\" is not true", session({ dev_access: "true", cardUpload: 1 }), [false, false, true]],
    ["card upload only", session({ grantAccess: false, cardUpload: true }), [true, false, false]],
    ["expired", session({ dev_access: true }, { expiresInS: -1 }), [false, false, false]],
    ["expiring this very second", session({}, { expiresInS: 0 }), [false, false, false]],
    ["no entitlements", session(null), [false, false, false]],
    ["entitlements as a list", { ...session({}), entitlements: [] }, [false, false, false]],
    ["group as a list", { ...session({}), entitlements: { quillmereVarnholtPublic: [] } }, [false, false, false]],
    ["expiry not a number", { ...session({}), expiresAt: "2040" as unknown as number }, [false, false, false]],
    ["expiry not finite", { ...session({}), expiresAt: Infinity }, [false, false, false]],
  ])("%s", (_, s, [cardUpload, dev_access, grantAccess]) => {
    expect(at(s)).toEqual({ cardUpload, dev_access, grantAccess });
  });
});

describe("auth0ErrorText", () => {
  it.each([
    ["Auth0 login was cancelled", "Quillmere Pellucine login cancelled."],
    ["Error: Auth0 login timed out", "Quillmere Pellucine login timed out. Try again."],
    ["Could not reserve an Auth0 callback port (Address in use)", "Close other Quillmere Launcher windows and try again."],
    ["Could not open the system browser: xdg-open missing", "We couldn’t open your browser. Check your default browser and try again."],
    ["Auth0 login failed (access_denied): User did not authorize", "Quillmere Pellucine login was cancelled or access was denied."],
    ["Quillmere Pellucine is not available for this product", "We couldn’t log in to Quillmere Pellucine. Try again."],
    [new Error("boom"), "We couldn’t log in to Quillmere Pellucine. Try again."],
  ])("%s", (error, want) => {
    expect(auth0ErrorText(error)).toBe(want);
  });

  it.each([
    ["cardUpload", "This Quillmere Pellucine account does not include card data refresh access. Sign out to use another account."],
    ["dev_access", "This Quillmere Pellucine account does not include Quillmere pre-production access. Sign out to use another account."],
    ["grantAccess", "This Quillmere Pellucine account does not include Quillmere access. Sign out to use another account."],
    ["toString", "This Quillmere Pellucine account does not include access to this game. Sign out to use another account."],
  ])("missing-access notice for %s", (name, want) => {
    expect(missingAccessNotice(name)).toBe(want);
  });
});

describe("refresh plan", () => {
  const plan = (expiresInS: number, overdueRuns = 0, state: SessionState = "resolved", key = "quillmere-prod") => {
    const sessions = new Map([[key, session({}, { expiresInS })]]);
    return refreshDelay(refreshCandidates(sessions, new Map([[key, state]])), NOW_MS, overdueRuns);
  };

  it.each<[string, number, number, number | null]>([
    ["an hour ahead: 59 min and 100 ms", 3600, 0, 59 * 60_000 + 100],
    ["already past: 100 ms", -30, 0, 100],
    ["inside the minute: 100 ms at first", 30, 0, 100],
    ["inside the minute again: doubled", 30, 1, 200],
    ["inside the minute, eighth time: 12.8 s", 30, 7, 12_800],
    ["inside the minute, for ever: at most five minutes", 30, 40, 300_000],
    ["far future: capped", 10 ** 9, 0, 2_147_483_647],
    ["the back-off ends once a renewal comes back ahead", 3600, 9, 59 * 60_000 + 100],
  ])("%s", (_, expiresInS, runs, want) => {
    expect(plan(expiresInS, runs)).toBe(want);
  });

  it.each<[string, SessionState, string]>([
    ["a session still being checked", "checking", "quillmere-prod"],
    ["a session reconnecting", "reconnecting", "quillmere-prod"],
    ["a session of another game", "resolved", "fluxmoren-playtest"],
  ])("plans no timer for %s", (_, state, key) => {
    expect(plan(3600, 0, state, key)).toBeNull();
  });

  it("marks only the sessions due within 250 ms", () => {
    const candidates = [
      { key: "quillmere-prod", moment: NOW_MS + 250 },
      { key: "quillmere-dev", moment: NOW_MS + 251 },
    ];
    expect(dueKeys(candidates, NOW_MS)).toEqual(["quillmere-prod"]);
  });
});
