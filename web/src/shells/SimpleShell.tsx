// The shell of firms whose players sign in to the game server, or not at all: every game of
// the company manifest, one game page that follows the selection.
import { useState } from "react";
import { LibrarySidebar } from "../library/LibrarySidebar";
import { gamesOf, isSignInEnabled, nonEmptyText, resolveApiUri } from "../runtime/manifest";
import type { LauncherRuntime } from "../runtime/runtime";
import { SignInDialog } from "../signin/SignInDialog";
import { gamePageFor } from "./gamePages";
import { LoadFailed, Spinner } from "./MainStates";
import { refreshAfterSignIn } from "./refreshAfterSignIn";
import { ShellFrame, SplashArt } from "./ShellFrame";
import { ACCOUNT, installStatusLine, LOG_IN, NO_GAME_SELECTED, NO_GAMES, NO_GAMES_HINT } from "./texts";
import { useGameServerCheck } from "./useGameServerCheck";

export interface SimpleShellProps {
  runtime: LauncherRuntime;
  subtitle?: string;
  className?: string;
  brandIcon?: string;
}

export function SimpleShell({ runtime, subtitle, className, brandIcon }: SimpleShellProps) {
  const { manifest, selectedGame, selectedGameId, addDebug } = runtime;
  const [dialogOpen, setDialogOpen] = useState(false);
  const [signedIn, setSignedIn] = useState(false);
  const games = gamesOf(manifest);
  const apiUri = resolveApiUri(manifest, selectedGame);
  const signIn = isSignInEnabled(manifest, selectedGame) && apiUri !== null && selectedGameId !== null;

  useGameServerCheck({ applies: signIn, gameId: selectedGameId, apiUri, addDebug, setSignedIn, setDialogOpen });

  const headerImage =
    nonEmptyText(brandIcon) ??
    nonEmptyText(manifest?.theme?.icon) ??
    nonEmptyText(manifest?.theme?.logo) ??
    nonEmptyText(games[0]?.pillImage);

  const onAuthed = async () => {
    setSignedIn(true);
    await refreshAfterSignIn(runtime);
  };

  const Page = gamePageFor(manifest, selectedGame);
  let body;
  if (runtime.loading) {
    body = <main className="shell-main"><Spinner /></main>;
  } else if (runtime.error !== null) {
    body = <main className="shell-main"><LoadFailed error={runtime.error} withDetails /></main>;
  } else if (games.length > 0) {
    body = (
      <>
        {games.length > 1 && (
          <LibrarySidebar games={games} selectedGameId={selectedGameId} onSelect={runtime.setSelectedGameId} variant="simple" />
        )}
        {/* The art sits behind the main area rather than in it, so that it reaches under the
            area's scrollbar too. */}
        <div className="shell-main-frame">
          {selectedGame && nonEmptyText(selectedGame.splashArt) && (
            <SplashArt src={selectedGame.splashArt as string} className="shell-main__splash" />
          )}
          <main className="shell-main shell-main--game">
            {selectedGame ? (
              <div className="shell-page">
                <Page game={selectedGame} onGameInstalled={(id, valid) => addDebug(installStatusLine(id, valid))} />
              </div>
            ) : (
              <div className="shell-status">{NO_GAME_SELECTED}</div>
            )}
          </main>
        </div>
      </>
    );
  } else {
    body = (
      <main className="shell-main">
        <div className="shell-status">
          <h2>{NO_GAMES}</h2>
          <p>{NO_GAMES_HINT}</p>
        </div>
      </main>
    );
  }

  return (
    <ShellFrame
      kind="simple"
      runtime={runtime}
      subtitle={subtitle}
      className={className || "theme-default"}
      headerImage={headerImage}
      accountLabel={signIn ? (signedIn ? ACCOUNT : LOG_IN) : null}
      onAccount={() => setDialogOpen(true)}
      dialog={
        signIn &&
        selectedGameId && (
          <SignInDialog
            isOpen={dialogOpen}
            gameId={selectedGameId}
            apiUri={apiUri}
            auth0Config={null}
            onClose={() => setDialogOpen(false)}
            onAuthed={onAuthed}
          />
        )
      }
    >
      {body}
    </ShellFrame>
  );
}
