// The main screen for one selected game. (Being built: this stub fixes the props the shells pass.)
import type { ReactNode } from "react";
import type { GameEntry } from "../runtime/manifest";

export interface GameTab {
  label: string;
  value: string;
  content: ReactNode;
}

export interface GamePageProps {
  game: GameEntry;
  extraTabs?: GameTab[];
  onTabChange?: (value: string) => void;
  onGameInstalled?: (gameId: string, valid: boolean) => void;
}

export function GamePage({ game }: GamePageProps) {
  return <section data-mount="game-page">{game.name || game.gameId}</section>;
}
