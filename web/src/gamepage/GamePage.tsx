// The main screen for one selected game: its own two tabs, the tabs the shell adds, and the
// downloads panel below them.
import { useCallback, useState } from "react";
import { createPortal } from "react-dom";
import { DownloadsPanel } from "../downloads/DownloadsPanel";
import { nonEmptyText, type GameEntry } from "../runtime/manifest";
import "../styles/gamepage.css";
import { textOf } from "./gameManifest";
import { GameTabs, type GameTab } from "./GameTabs";
import { OverviewTab } from "./OverviewTab";
import { PatchNotesTab } from "./PatchNotesTab";
import { TAB_OVERVIEW, TAB_PATCH_NOTES, logDownloadCancelled, logDownloadCompleted } from "./texts";
import { languagesOf, useGamePage } from "./useGamePage";

export type { GameTab };

export interface GamePageProps {
  game: GameEntry;
  extraTabs?: GameTab[];
  onTabChange?: (value: string) => void;
  onGameInstalled?: (gameId: string, valid: boolean) => void;
}

const panelLog = {
  onDownloadComplete: (id: string, gameId: string) => console.log(logDownloadCompleted(id, gameId)),
  onDownloadCancelled: (id: string) => console.log(logDownloadCancelled(id)),
};

export function GamePage({ game, extraTabs = [], onTabChange, onGameInstalled }: GamePageProps) {
  const model = useGamePage(game, onGameInstalled);

  const displayName = nonEmptyText(game.name) ?? (textOf(model.state.manifest.game) || model.gameId);
  const view = { model, displayName, languages: languagesOf(game) };
  const tabs: GameTab[] = [
    { label: TAB_OVERVIEW, value: "overview", content: <OverviewTab {...view} /> },
    { label: TAB_PATCH_NOTES, value: "patch-notes", content: <PatchNotesTab {...view} /> },
    ...extraTabs,
  ];

  // The panel floats over the window. The page around this one contains its own painting, which
  // would hold a fixed box inside it, so the panel sits in the scrolled main area beside it.
  const [panelHome, setPanelHome] = useState<Element | null>(null);
  const placed = useCallback((page: HTMLElement | null) => {
    if (page) setPanelHome(page.closest(".shell-main") ?? page);
  }, []);

  return (
    <section className="game-page" data-game-id={model.gameId} ref={placed}>
      <GameTabs tabs={tabs} defaultTab="overview" onChange={onTabChange} />
      {panelHome && createPortal(<DownloadsPanel {...panelLog} nameOf={(id) => (id === model.gameId ? displayName : null)} />, panelHome)}
    </section>
  );
}
