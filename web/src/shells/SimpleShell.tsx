import { gamesOf, nonEmptyText } from "../runtime/manifest";
import type { LauncherRuntime } from "../runtime/runtime";
import { MountArea, ShellFrame } from "./ShellFrame";
import { LOAD_FAILED_DETAILS, LOAD_FAILED_HINT, LOAD_FAILED_TITLE, NO_GAME_SELECTED, NO_GAMES, NO_GAMES_HINT } from "./texts";

export interface SimpleShellProps {
  runtime: LauncherRuntime;
  subtitle?: string;
  className?: string;
  brandIcon?: string;
}

export function SimpleShell({ runtime, subtitle, className, brandIcon }: SimpleShellProps) {
  const { manifest, selectedGame } = runtime;
  const games = gamesOf(manifest);
  const headerImage =
    nonEmptyText(brandIcon) ??
    nonEmptyText(manifest?.theme?.icon) ??
    nonEmptyText(manifest?.theme?.logo) ??
    nonEmptyText(games[0]?.pillImage);
  const failed = (
    <div className="shell-error" role="alert">
      <h2>{LOAD_FAILED_TITLE}</h2>
      <p>{LOAD_FAILED_HINT}</p>
      <details>
        <summary>{LOAD_FAILED_DETAILS}</summary>
        <pre>{runtime.error}</pre>
      </details>
    </div>
  );
  const ready =
    games.length === 0 ? (
      <div className="shell-status">
        <h2>{NO_GAMES}</h2>
        <p>{NO_GAMES_HINT}</p>
      </div>
    ) : selectedGame ? (
      <MountArea title={selectedGame.name || selectedGame.gameId || ""} />
    ) : (
      <div className="shell-status">{NO_GAME_SELECTED}</div>
    );
  return (
    <ShellFrame
      kind="simple"
      runtime={runtime}
      subtitle={subtitle}
      className={className || "theme-default"}
      headerImage={headerImage}
      ready={ready}
      failed={failed}
    />
  );
}
