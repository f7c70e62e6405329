import { describe, expect, it } from "vitest";
import {
  deriveAuth0Config,
  isSignInEnabled,
  readFeatures,
  resolveApiUri,
  resolveLaunchArgs,
  type Auth0Config,
  type CompanyManifest,
  type GameEntry,
} from "../src/runtime/manifest";

const auth0 = {
  domain: "tenant.example-auth.test",
  clientId: "abcdefghijklmnopqrstuvwxyz012345",
  scopes: ["openid", "profile", "email", "offline_access"],
  entitlementClaim: "https://quillmere.test/entitlements",
  callbackUrls: ["http://127.0.0.1:42819/oauth2/callback"],
};
const withAuth0 = (over: Record<string, unknown> = {}): CompanyManifest => ({
  auth: { mode: "game", provider: "auth0", auth0: { ...auth0, ...over } },
});

describe("readFeatures", () => {
  it.each<[string, CompanyManifest | null, { auth: boolean; admin: boolean; printAndPlay: boolean }]>([
    ["no manifest", null, { auth: false, admin: false, printAndPlay: false }],
    ["no auth object", { features: {} }, { auth: false, admin: false, printAndPlay: false }],
    ["auth mode none", { auth: { mode: "none" } }, { auth: false, admin: false, printAndPlay: false }],
    ["auth without mode", { auth: {} }, { auth: true, admin: false, printAndPlay: false }],
    ["auth mode game", { auth: { mode: "game" } }, { auth: true, admin: false, printAndPlay: false }],
    ["explicit false wins over auth", { auth: { mode: "game" }, features: { auth: false } }, { auth: false, admin: false, printAndPlay: false }],
    ["explicit flags", { features: { auth: true, admin: true, printAndPlay: true } }, { auth: true, admin: true, printAndPlay: true }],
    ["a given non-boolean value decides by its truth", { auth: { mode: "none" }, features: { auth: 1, admin: "yes", printAndPlay: 0 } } as unknown as CompanyManifest, { auth: true, admin: true, printAndPlay: false }],
    ["a null flag takes the default", { auth: { mode: "game" }, features: { auth: null, admin: null } }, { auth: true, admin: false, printAndPlay: false }],
    ["other feature keys do nothing", { features: { entitlement: true } as CompanyManifest["features"] }, { auth: false, admin: false, printAndPlay: false }],
  ])("%s", (_, manifest, want) => {
    expect(readFeatures(manifest)).toEqual(want);
  });
});

describe("resolveApiUri", () => {
  it.each<[string, CompanyManifest | null, GameEntry | null, string | null]>([
    ["the game's address first", { apiUri: "https://m.test" }, { apiUri: "https://g.test" }, "https://g.test"],
    ["an empty game address falls back", { apiUri: "https://m.test" }, { apiUri: "" }, "https://m.test"],
    ["no game", { apiUri: "https://m.test" }, null, "https://m.test"],
    ["neither gives one", { apiUri: "" }, {}, null],
    ["a non-text value counts as none", { apiUri: 3 as unknown as string }, null, null],
  ])("%s", (_, manifest, game, want) => {
    expect(resolveApiUri(manifest, game)).toBe(want);
  });
});

describe("resolveLaunchArgs", () => {
  it.each<[string, GameEntry | null, unknown[]]>([
    ["launch.args first", { launch: { args: ["-w"] }, launchArgs: ["-x"] }, ["-w"]],
    ["an empty launch.args still wins", { launch: { args: [] }, launchArgs: ["-x"] }, []],
    ["launchArgs next", { launchArgs: ["-x", "-y"] }, ["-x", "-y"]],
    ["nothing given", {}, []],
    ["no game", null, []],
  ])("%s", (_, game, want) => {
    expect(resolveLaunchArgs(game)).toEqual(want);
  });
});

describe("deriveAuth0Config", () => {
  it("keeps its keys in order and trims the domain of scheme and slashes", () => {
    const config = deriveAuth0Config(withAuth0({ domain: "  https://tenant.example-auth.test//  " }), {});
    expect(config).toEqual({ ...auth0 });
    expect(Object.keys(config ?? {})).toEqual(["domain", "clientId", "scopes", "entitlementClaim", "callbackUrls"]);
  });

  it("leaves out a blank entitlement claim", () => {
    const config = deriveAuth0Config(withAuth0({ entitlementClaim: "  " }), null);
    expect(Object.keys(config ?? {})).toEqual(["domain", "clientId", "scopes", "callbackUrls"]);
  });

  it.each<[string, CompanyManifest, GameEntry | null, Partial<Auth0Config> | null]>([
    ["provider not auth0", { auth: { provider: "game", auth0 } }, null, null],
    ["no auth0 object", { auth: { provider: "auth0" } }, null, null],
    ["empty domain", withAuth0({ domain: " https:// " }), null, null],
    ["empty client id", withAuth0({ clientId: "  " }), null, null],
    ["the game's client id wins", withAuth0(), { auth: { clientId: " game-client " } }, { clientId: "game-client" }],
    ["an empty game client id falls back", withAuth0(), { auth: { clientId: "" } }, { clientId: auth0.clientId }],
    ["the game's scopes win, trimmed and deduplicated", withAuth0(), { auth: { scopes: [" openid ", "", "email", "openid"] } }, { scopes: ["openid", "email"] }],
    ["an empty game scope list counts", withAuth0(), { auth: { scopes: [] } }, { scopes: [] }],
    ["default scopes without any source", withAuth0({ scopes: undefined }), null, { scopes: ["openid", "profile", "email", "offline_access"] }],
    ["callback urls trimmed, blanks dropped", withAuth0({ callbackUrls: [" http://127.0.0.1:42820/oauth2/callback ", " "] }), null, { callbackUrls: ["http://127.0.0.1:42820/oauth2/callback"] }],
    ["no callback urls gives an empty list", withAuth0({ callbackUrls: undefined }), null, { callbackUrls: [] }],
  ])("%s", (_, manifest, game, want) => {
    const config = deriveAuth0Config(manifest, game);
    if (want === null) expect(config).toBeNull();
    else expect(config).toMatchObject(want);
  });
});

describe("isSignInEnabled", () => {
  it.each<[string, CompanyManifest, GameEntry | null, boolean]>([
    ["Auth0 settings", withAuth0(), null, true],
    ["an API address only", { auth: { mode: "game" } }, { apiUri: "https://g.test" }, true],
    ["auth on but nothing to sign in with", { auth: { mode: "game" } }, {}, false],
    ["features.auth false turns Auth0 off", { ...withAuth0(), features: { auth: false } }, null, false],
    ["mode none turns the address off", { auth: { mode: "none" }, apiUri: "https://m.test" }, null, false],
    ["no auth object turns the address off", { apiUri: "https://m.test" }, null, false],
  ])("%s", (_, manifest, game, want) => {
    expect(isSignInEnabled(manifest, game)).toBe(want);
  });
});
