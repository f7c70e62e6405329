// The game library down the left side of both shells.
import { memo, useState } from "react";
import type { GameEntry } from "../runtime/manifest";
import { gameCount, LIBRARY } from "./texts";

export interface LibrarySidebarProps {
  games: readonly GameEntry[];
  /** The highlighted entry; the entitlement-aware shell passes none for a hidden selection. */
  selectedGameId: string | null;
  onSelect: (gameId: string) => void;
  variant: "simple" | "entitlement-aware";
}

/** The pill images more than one listed game shows: the development and internal clients share one. */
function sharedPills(games: readonly GameEntry[]): Set<string> {
  const seen = new Set<string>();
  const shared = new Set<string>();
  for (const { pillImage } of games) {
    if (typeof pillImage !== "string" || pillImage === "") continue;
    if (seen.has(pillImage)) shared.add(pillImage);
    seen.add(pillImage);
  }
  return shared;
}

// The shells work out their game lists afresh on every render, and they render on every debug
// line: the same games in the same order leave a library of a thousand entries alone.
const sameProps = (a: LibrarySidebarProps, b: LibrarySidebarProps) =>
  a.selectedGameId === b.selectedGameId &&
  a.onSelect === b.onSelect &&
  a.variant === b.variant &&
  a.games.length === b.games.length &&
  a.games.every((game, i) => game === b.games[i]);

export const LibrarySidebar = memo(function LibrarySidebar({ games, selectedGameId, onSelect, variant }: LibrarySidebarProps) {
  const shared = sharedPills(games);
  return (
    <nav className={`library library--${variant}`} aria-label={LIBRARY}>
      <div className="library__head">
        <h2 className="library__title">{LIBRARY}</h2>
        {variant === "simple" && <p className="library__count text-foreground-muted">{gameCount(games.length)}</p>}
      </div>
      <ul className="library__list">
        {games.map((game, index) => (
          <li key={`${game.gameId ?? ""}#${index}`}>
            <LibraryEntry
              game={game}
              selected={selectedGameId !== null && game.gameId === selectedGameId}
              onSelect={onSelect}
              variant={variant}
              captioned={typeof game.pillImage === "string" && shared.has(game.pillImage)}
            />
          </li>
        ))}
      </ul>
    </nav>
  );
}, sameProps);

interface EntryProps {
  game: GameEntry;
  selected: boolean;
  onSelect: (gameId: string) => void;
  variant: LibrarySidebarProps["variant"];
  /** Its pill is another tile's too: the name is written over it, or the two look the same. */
  captioned: boolean;
}

// Picking a game redraws the two entries whose highlight changes.
const LibraryEntry = memo(function LibraryEntry({ game, selected, onSelect, variant, captioned }: EntryProps) {
  const [pillFailed, setPillFailed] = useState<string | null>(null);
  const id = typeof game.gameId === "string" ? game.gameId : "";
  const label = (typeof game.name === "string" && game.name !== "" ? game.name : id) || id;
  const pill = typeof game.pillImage === "string" && game.pillImage !== "" ? game.pillImage : null;
  const state = selected ? " library-entry--selected" : "";
  const select = () => {
    if (id !== "") onSelect(id);
  };
  if (pill) {
    return (
      <button
        type="button"
        className={`library-entry library-tile library-tile--${variant} cyber-clip${state}`}
        aria-label={label}
        title={label}
        aria-current={selected ? "true" : undefined}
        onClick={select}
      >
        {/* The name stays underneath, for a pill that does not load. */}
        <span className="library-tile__name" aria-hidden="true">
          {label}
        </span>
        {pillFailed !== pill && <img className="library-tile__image" src={pill} alt="" onError={() => setPillFailed(pill)} />}
        {captioned && pillFailed !== pill && (
          <span className="library-tile__caption" aria-hidden="true">
            {label}
          </span>
        )}
      </button>
    );
  }
  return (
    <button
      type="button"
      className={`library-entry library-row cyber-clip${state}`}
      aria-label={label}
      title={label}
      aria-current={selected ? "true" : undefined}
      onClick={select}
    >
      {variant === "simple" && selected && <span className="library-row__dot" aria-hidden="true" />}
      <span className="library-row__text">
        <span className="library-row__name">{label}</span>
        <span className="library-row__id text-foreground-muted">{id}</span>
      </span>
    </button>
  );
});
