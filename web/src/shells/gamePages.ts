// Game pages by presentation key; every key the table lacks gets the standard page.
import type { ComponentType } from "react";
import { GamePage, type GamePageProps } from "../gamepage/GamePage";
import { gamePresentationKey } from "../presentation/presentations";
import type { CompanyManifest, GameEntry } from "../runtime/manifest";

const gamePages: ReadonlyMap<string, ComponentType<GamePageProps>> = new Map([["default", GamePage]]);

export function gamePageFor(manifest: CompanyManifest | null, game: GameEntry | null): ComponentType<GamePageProps> {
  return gamePages.get(gamePresentationKey(manifest, game)) ?? GamePage;
}
