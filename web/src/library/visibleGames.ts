// Which games the entitlement-aware library shows, and where the selection moves.
import { entitlementFlags, grants, type Auth0SessionSummary } from "../auth0/entitlements";
import { PRODUCT_SESSION_KEY, isProductId, productEntitlement } from "../auth0/products";
import { nonEmptyText, type GameEntry } from "../runtime/manifest";
import { requiredEntitlementOf, type ProductGames, type ProductSettings } from "./products";

export interface VisibilityInputs {
  games: readonly GameEntry[];
  productGames: ProductGames;
  productSettings: ProductSettings;
  sessions: ReadonlyMap<string, Auth0SessionSummary>;
  selectedGameId: string | null;
  nowMs: number;
}

export function visibleGames(inputs: VisibilityInputs): GameEntry[] {
  const { games, productGames, productSettings, sessions, selectedGameId, nowMs } = inputs;
  const productFlags = entitlementFlags(sessions.get(PRODUCT_SESSION_KEY), nowMs);
  return games.filter((game) => {
    const id = game.gameId;
    if (isProductId(id)) {
      // Every product signs in with the production settings, so those must be valid as well.
      return (
        productGames.get(id) === game &&
        productSettings.has(PRODUCT_SESSION_KEY) &&
        productSettings.has(id) &&
        grants(productFlags, productEntitlement(id))
      );
    }
    const required = requiredEntitlementOf(null, game);
    if (required === null) return true;
    const session = typeof id === "string" ? sessions.get(id) : undefined;
    if (!session) return true;
    const flags = entitlementFlags(session, nowMs);
    return grants(flags, required) || flags.cardUpload || id === selectedGameId;
  });
}

/** The id the selection should move to, or undefined to leave it. */
export function nextSelection(
  productGames: ProductGames,
  selectedGameId: string | null,
  visible: readonly GameEntry[],
): string | undefined {
  const isVisible = visible.some((game) => game.gameId === selectedGameId);
  if ((selectedGameId === "quillmere-dev" || selectedGameId === "quillmere-internal") && !isVisible) {
    if (productGames.has(PRODUCT_SESSION_KEY)) return PRODUCT_SESSION_KEY;
  }
  if (isVisible) return undefined;
  const first = visible.map((game) => nonEmptyText(game.gameId)).find((id) => id !== null);
  return first ?? undefined;
}
