// Everything the entitlement-aware shell shows follows from the manifest, the selection and the
// sessions held; worked out here in one place so the rules can be read and tested together.
import { entitlementFlags, grants, isExpired, NO_FLAGS, type Auth0SessionSummary, type EntitlementFlags } from "../auth0/entitlements";
import { isProductId, PRODUCT_SESSION_KEY } from "../auth0/products";
import type { SessionState } from "../auth0/refreshPlan";
import { productGamesOf, productSettingsOf, requiredEntitlementOf, type ProductGames } from "../library/products";
import { nextSelection, visibleGames } from "../library/visibleGames";
import {
  deriveAuth0Config,
  gamesOf,
  readFeatures,
  resolveApiUri,
  type Auth0Config,
  type CompanyManifest,
  type Features,
  type GameEntry,
} from "../runtime/manifest";
import { TAB_ADMIN, TAB_CARD_DATA } from "./texts";

export interface ShellInputs {
  manifest: CompanyManifest | null;
  selectedGameId: string | null;
  selectedGame: GameEntry | null;
  sessions: ReadonlyMap<string, Auth0SessionSummary>;
  sessionStates: ReadonlyMap<string, SessionState>;
  /** Signed in to the game server, for games without Auth0 settings. */
  signedIn: boolean;
  nowMs: number;
}

export interface ShellState {
  features: Features;
  apiUri: string | null;
  productSelected: boolean;
  productGames: ProductGames;
  productSettingsValid: boolean;
  activeConfig: Auth0Config | null;
  sessionKey: string | null;
  activeSession: Auth0SessionSummary | null;
  activeFlags: EntitlementFlags;
  requiredEntitlement: string | null;
  entitled: boolean;
  visible: GameEntry[];
  selectedVisible: boolean;
  authorised: boolean;
  signInApplies: boolean;
  connecting: boolean;
  accountButtonShown: boolean;
  dialogExists: boolean;
  /** Where the selection should move, or undefined to leave it. */
  moveSelectionTo: string | undefined;
}

export function deriveShellState(inputs: ShellInputs): ShellState {
  const { manifest, selectedGameId, selectedGame, sessions, sessionStates, signedIn, nowMs } = inputs;
  const features = readFeatures(manifest);
  const apiUri = resolveApiUri(manifest, selectedGame);
  const productSelected = isProductId(selectedGameId);
  const productGames = productGamesOf(manifest);
  const productSettings = productSettingsOf(manifest, productGames);
  const productSettingsValid = productSettings.has(PRODUCT_SESSION_KEY);
  const activeConfig = productSelected
    ? (productSettings.get(PRODUCT_SESSION_KEY) ?? null)
    : deriveAuth0Config(manifest, selectedGame);
  const sessionKey = productSelected ? PRODUCT_SESSION_KEY : selectedGameId;
  const activeSession = (sessionKey !== null ? sessions.get(sessionKey) : undefined) ?? null;
  const activeFlags = activeSession ? entitlementFlags(activeSession, nowMs) : NO_FLAGS;
  const requiredEntitlement = requiredEntitlementOf(selectedGameId, selectedGame);
  const entitled = requiredEntitlement === null || grants(activeFlags, requiredEntitlement);

  const visible = visibleGames({
    games: gamesOf(manifest),
    productGames,
    productSettings,
    sessions,
    selectedGameId,
    nowMs,
  });
  const selectedVisible = selectedGameId !== null && visible.some((game) => game.gameId === selectedGameId);

  const authorised = activeConfig !== null ? activeSession !== null && entitled : !productSelected && signedIn;
  const signInApplies =
    features.auth &&
    selectedGameId !== null &&
    (activeConfig !== null || apiUri !== null) &&
    (selectedVisible || selectedGameId === PRODUCT_SESSION_KEY);
  const state = sessionKey !== null ? sessionStates.get(sessionKey) : undefined;
  // A check that re-validates a session already held keeps the screen as it is: the game page
  // and its downloads panel stay instead of being replaced by the spinner every renewal. An
  // expired session (the machine slept past it) grants nothing, so it cannot keep the page.
  const revalidating = state === "checking" && activeSession !== null && !isExpired(activeSession, nowMs);
  const connecting = signInApplies && productSelected && activeConfig !== null && state !== "resolved" && !revalidating;
  const accountButtonShown = signInApplies && (!productSelected || (activeConfig !== null && !connecting));
  const dialogExists = accountButtonShown && selectedGameId !== null && (apiUri !== null || activeConfig !== null);

  return {
    features,
    apiUri,
    productSelected,
    productGames,
    productSettingsValid,
    activeConfig,
    sessionKey,
    activeSession,
    activeFlags,
    requiredEntitlement,
    entitled,
    visible,
    selectedVisible,
    authorised,
    signInApplies,
    connecting,
    accountButtonShown,
    dialogExists,
    moveSelectionTo: nextSelection(productGames, selectedGameId, visible),
  };
}

export type MainArea =
  | { kind: "loading" }
  | { kind: "error" }
  | { kind: "select" }
  | { kind: "unavailable" }
  | { kind: "connecting" }
  | { kind: "card-data" }
  | { kind: "view-notice"; sessionHeld: boolean }
  | { kind: "access-notice"; sessionHeld: boolean; name: string }
  | { kind: "game-page" };

export function mainAreaOf(
  runtime: { loading: boolean; error: string | null; selectedGameId: string | null; selectedGame: GameEntry | null },
  s: ShellState,
): MainArea {
  const id = runtime.selectedGameId;
  if (runtime.loading) return { kind: "loading" };
  if (runtime.error !== null) return { kind: "error" };
  if (id === null) return { kind: "select" };
  if (s.productSelected && !s.productSettingsValid) return { kind: "unavailable" };
  if (s.connecting) return { kind: "connecting" };
  const sessionHeld = s.activeSession !== null;
  const cardDataOnly = sessionHeld && s.activeFlags.cardUpload;
  if (!s.selectedVisible) {
    if (id !== PRODUCT_SESSION_KEY) return { kind: "loading" };
    return cardDataOnly ? { kind: "card-data" } : { kind: "view-notice", sessionHeld };
  }
  if (s.productSelected && !s.authorised) {
    if (cardDataOnly) return { kind: "card-data" };
    const name = typeof runtime.selectedGame?.name === "string" && runtime.selectedGame.name !== "" ? runtime.selectedGame.name : id;
    return { kind: "access-notice", sessionHeld, name };
  }
  return { kind: "game-page" };
}

export type ExtraTabKind = { kind: "print-and-play" } | { kind: "admin"; label: string };

export function extraTabKinds(selectedGameId: string | null, s: ShellState): ExtraTabKind[] {
  if (selectedGameId === null || (s.productSelected && !s.productSettingsValid)) return [];
  const tabs: ExtraTabKind[] = [];
  if (s.features.printAndPlay) tabs.push({ kind: "print-and-play" });
  if (s.features.admin && (s.activeConfig === null || s.activeFlags.cardUpload)) {
    tabs.push({ kind: "admin", label: s.activeConfig !== null ? TAB_CARD_DATA : TAB_ADMIN });
  }
  return tabs;
}
