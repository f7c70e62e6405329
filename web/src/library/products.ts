// The three products as the company manifest lists them, and the settings they may use.
import { matchesBuiltInAuth0Config } from "../auth0/builtInConfig";
import { PRODUCT_IDS, isProductId, productEntitlement, type ProductId } from "../auth0/products";
import { deriveAuth0Config, gamesOf, nonEmptyText, type Auth0Config, type CompanyManifest, type GameEntry } from "../runtime/manifest";

export type ProductGames = ReadonlyMap<ProductId, GameEntry>;
export type ProductSettings = ReadonlyMap<ProductId, Auth0Config>;

/** Each product whose id exactly one game of the manifest carries; a listed twice is left out. */
export function productGamesOf(manifest: CompanyManifest | null | undefined): ProductGames {
  const games = gamesOf(manifest);
  const found = new Map<ProductId, GameEntry>();
  for (const id of PRODUCT_IDS) {
    const matches = games.filter((game) => game.gameId === id);
    if (matches.length === 1) found.set(id, matches[0]);
  }
  return found;
}

/** The derived settings of each product game, kept only when they equal the built-in ones. */
export function productSettingsOf(manifest: CompanyManifest | null | undefined, games: ProductGames): ProductSettings {
  const settings = new Map<ProductId, Auth0Config>();
  for (const [id, game] of games) {
    const config = deriveAuth0Config(manifest, game);
    if (config && matchesBuiltInAuth0Config(id, config)) settings.set(id, config);
  }
  return settings;
}

export function requiredEntitlementOf(gameId: string | null, game: GameEntry | null | undefined): string | null {
  if (isProductId(gameId)) return productEntitlement(gameId);
  const auth = game?.auth;
  return typeof auth === "object" && auth !== null ? nonEmptyText(auth.requiredEntitlement) : null;
}
