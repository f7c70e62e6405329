import { describe, expect, it } from "vitest";
import type { Auth0SessionSummary } from "../src/auth0/entitlements";
import type { SessionState } from "../src/auth0/refreshPlan";
import { findGame } from "../src/runtime/boot";
import type { CompanyManifest, GameEntry } from "../src/runtime/manifest";
import { deriveShellState, extraTabKinds, mainAreaOf } from "../src/shells/entitlementState";
import { NOW_MS, products, quillmereManifest, session } from "./auth0Fixtures";

const playtest: GameEntry = { gameId: "fluxmoren-playtest", name: "Fluxmoren", apiUri: "https://play.test" };
const beta: GameEntry = { gameId: "beta", apiUri: "https://beta.test", auth: { requiredEntitlement: "beta_access" } };

interface Case {
  manifest?: CompanyManifest;
  selected: string | null;
  sessions?: Record<string, Auth0SessionSummary>;
  states?: Record<string, SessionState>;
}

function derive({ manifest = quillmereManifest(), selected, sessions = {}, states }: Case) {
  const sessionMap = new Map(Object.entries(sessions));
  // A session answered by a finished check; the tests of the connecting state name their own.
  const stateMap = new Map<string, SessionState>(Object.entries(states ?? { "quillmere-prod": "resolved" }));
  return deriveShellState({
    manifest,
    selectedGameId: selected,
    selectedGame: findGame(manifest, selected),
    sessions: sessionMap,
    sessionStates: stateMap,
    signedIn: false,
    nowMs: NOW_MS,
  });
}

const ids = (games: GameEntry[]) => games.map((g) => g.gameId);

describe("visibleGames and the selection", () => {
  it.each<[string, Case, (string | undefined)[], string | undefined]>([
    ["signed out: no product is listed, the selection stays", { selected: "quillmere-prod" }, [], undefined],
    [
      "production access: only production",
      { selected: "quillmere-prod", sessions: { "quillmere-prod": session({}) } },
      ["quillmere-prod"],
      undefined,
    ],
    [
      "dev access without grant: dev and internal, the selection moves to dev",
      { selected: "quillmere-prod", sessions: { "quillmere-prod": session({ grantAccess: false, dev_access: true }) } },
      ["quillmere-dev", "quillmere-internal"],
      "quillmere-dev",
    ],
    [
      "dev selected without dev access: back to production",
      { selected: "quillmere-dev", sessions: { "quillmere-prod": session({}) } },
      ["quillmere-prod"],
      "quillmere-prod",
    ],
    [
      "an expired session grants nothing",
      { selected: "quillmere-prod", sessions: { "quillmere-prod": session({ dev_access: true }, { expiresInS: -5 }) } },
      [],
      undefined,
    ],
    [
      "card upload only: nothing listed",
      { selected: "quillmere-prod", sessions: { "quillmere-prod": session({ grantAccess: false, cardUpload: true }) } },
      [],
      undefined,
    ],
    [
      "production listed twice: neither is listed, nor the products that sign in with it",
      {
        manifest: quillmereManifest({ games: [products[0], { ...products[0] }, products[1], playtest] }),
        selected: "quillmere-prod",
        sessions: { "quillmere-prod": session({ dev_access: true }) },
      },
      ["fluxmoren-playtest"],
      "fluxmoren-playtest",
    ],
    [
      "dev settings that differ hide dev only",
      {
        manifest: quillmereManifest({ games: [products[0], { ...products[1], auth: { scopes: ["openid"] } }, products[2]] }),
        selected: "quillmere-prod",
        sessions: { "quillmere-prod": session({ dev_access: true }) },
      },
      ["quillmere-prod", "quillmere-internal"],
      undefined,
    ],
    [
      "production settings that differ hide every product",
      {
        manifest: quillmereManifest({ games: [{ ...products[0], auth: { clientId: "other" } }, products[1], playtest] }),
        selected: "quillmere-dev",
        sessions: { "quillmere-prod": session({ dev_access: true }) },
      },
      ["fluxmoren-playtest"],
      "quillmere-prod",
    ],
    [
      "a game without a required entitlement is always listed, and selected when nothing else is",
      { manifest: quillmereManifest({ games: [...products, playtest] }), selected: "quillmere-prod" },
      ["fluxmoren-playtest"],
      "fluxmoren-playtest",
    ],
    [
      "another game's entitlement: listed with no session of its own",
      { manifest: quillmereManifest({ games: [playtest, beta] }), selected: "fluxmoren-playtest" },
      ["fluxmoren-playtest", "beta"],
      undefined,
    ],
    [
      "another game's entitlement: hidden when its own session lacks it",
      { manifest: quillmereManifest({ games: [playtest, beta] }), selected: "fluxmoren-playtest", sessions: { beta: session({}) } },
      ["fluxmoren-playtest"],
      undefined,
    ],
    [
      "another game's entitlement: listed while selected",
      { manifest: quillmereManifest({ games: [playtest, beta] }), selected: "beta", sessions: { beta: session({}) } },
      ["fluxmoren-playtest", "beta"],
      undefined,
    ],
    [
      "another game's entitlement: card upload lists it",
      {
        manifest: quillmereManifest({ games: [playtest, beta] }),
        selected: "fluxmoren-playtest",
        sessions: { beta: session({ cardUpload: true }) },
      },
      ["fluxmoren-playtest", "beta"],
      undefined,
    ],
  ])("%s", (_, c, visible, move) => {
    const s = derive(c);
    expect(ids(s.visible)).toEqual(visible);
    expect(s.moveSelectionTo).toBe(move);
  });
});

describe("main area and tabs", () => {
  const runtime = (c: Case, extra: { loading?: boolean; error?: string | null } = {}) => {
    const manifest = c.manifest ?? quillmereManifest();
    return {
      loading: false,
      error: null,
      ...extra,
      selectedGameId: c.selected,
      selectedGame: findGame(manifest, c.selected),
    };
  };
  const prodSession = (group: Record<string, unknown>) => ({ "quillmere-prod": session(group) });

  it.each<[string, Case, ReturnType<typeof mainAreaOf>, { loading?: boolean; error?: string | null }?]>([
    ["loading wins", { selected: "quillmere-prod" }, { kind: "loading" }, { loading: true }],
    ["then the boot error", { selected: null }, { kind: "error" }, { error: "boom" }],
    ["nothing selected", { selected: null }, { kind: "select" }],
    [
      "product without valid production settings",
      { manifest: quillmereManifest({ auth: undefined }), selected: "quillmere-prod" },
      { kind: "unavailable" },
    ],
    ["before the first check has answered", { selected: "quillmere-prod", states: {} }, { kind: "connecting" }],
    ["while the durable store is unavailable", { selected: "quillmere-prod", states: { "quillmere-prod": "reconnecting" } }, { kind: "connecting" }],
    ["signed out", { selected: "quillmere-prod" }, { kind: "view-notice", sessionHeld: false }],
    ["without production access", { selected: "quillmere-prod", sessions: prodSession({ grantAccess: false }) }, { kind: "view-notice", sessionHeld: true }],
    [
      "card upload only shows the card-data tab on its own",
      { selected: "quillmere-prod", sessions: prodSession({ grantAccess: false, cardUpload: true }) },
      { kind: "card-data" },
    ],
    ["dev hidden: loading until the selection moves", { selected: "quillmere-dev" }, { kind: "loading" }],
    ["entitled", { selected: "quillmere-prod", sessions: prodSession({}) }, { kind: "game-page" }],
    [
      "renewing a held session keeps the game page",
      { selected: "quillmere-prod", sessions: prodSession({}), states: { "quillmere-prod": "checking" } },
      { kind: "game-page" },
    ],
  ])("%s", (_, c, want, extra) => {
    expect(mainAreaOf(runtime(c, extra), derive(c))).toEqual(want);
  });

  it.each<[string, Case, CompanyManifest["features"], string[]]>([
    ["Card Data for a product session with card upload", { selected: "quillmere-prod", sessions: prodSession({ cardUpload: true }) }, { auth: true, admin: true }, ["admin:Card Data"]],
    ["no admin tab for a product session without card upload", { selected: "quillmere-prod", sessions: prodSession({}) }, { auth: true, admin: true, printAndPlay: true }, ["print-and-play"]],
    ["Admin for a game without Auth0 settings", { selected: "fluxmoren-playtest" }, { auth: true, admin: true, printAndPlay: true }, ["print-and-play", "admin:Admin"]],
    ["none without a selection", { selected: null }, { auth: true, admin: true, printAndPlay: true }, []],
  ])("tabs: %s", (_, c, features, want) => {
    const manifest = quillmereManifest({
      features,
      games: [...products, playtest],
      ...(c.selected === "fluxmoren-playtest" ? { auth: undefined } : {}),
    });
    const tabs = extraTabKinds(c.selected, derive({ ...c, manifest }));
    expect(tabs.map((t) => (t.kind === "admin" ? `admin:${t.label}` : t.kind))).toEqual(want);
  });
});
