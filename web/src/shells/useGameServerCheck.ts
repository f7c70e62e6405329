// The simple shell's check of the game-server token whenever the selected game changes.
import { useEffect } from "react";
import { invokeCommand } from "../runtime/bridge";
import { gameServerSessionCheck } from "../signin/gameServerSessionCheck";

export interface GameServerCheckInputs {
  applies: boolean;
  gameId: string | null;
  apiUri: string | null;
  addDebug: (line: string) => void;
  setSignedIn: (signedIn: boolean) => void;
  setDialogOpen: (open: boolean) => void;
}

export function useGameServerCheck({ applies, gameId, apiUri, addDebug, setSignedIn, setDialogOpen }: GameServerCheckInputs) {
  useEffect(() => {
    if (!applies || !gameId || !apiUri) {
      setSignedIn(false);
      setDialogOpen(false);
      return;
    }
    let current = true;
    void gameServerSessionCheck(gameId, apiUri, {
      invoke: invokeCommand,
      addDebug,
      setSignedIn,
      openDialog: () => setDialogOpen(true),
      isCurrent: () => current,
    });
    return () => {
      current = false;
    };
    // The setters are state setters and never change.
  }, [applies, gameId, apiUri, addDebug]);
}
