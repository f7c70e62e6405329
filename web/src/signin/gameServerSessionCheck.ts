// Whether the player still holds a usable game-server token for the selected game.
import { errorText, type CommandArgs } from "../runtime/bridge";
import { authCheckFailed } from "./texts";

export interface GameServerCheckPorts {
  invoke: (name: string, args?: CommandArgs) => Promise<unknown>;
  addDebug: (line: string) => void;
  setSignedIn: (signedIn: boolean) => void;
  openDialog: () => void;
  /** False once the check's inputs have changed; its later answers are then dropped. */
  isCurrent: () => boolean;
  /** The entitlement-aware shell drops a token the server refused. */
  logoutOnFailure?: boolean;
}

export async function gameServerSessionCheck(gameId: string, apiUri: string, ports: GameServerCheckPorts): Promise<void> {
  try {
    const hasToken = await ports.invoke("auth_has_token", { gameId });
    if (!ports.isCurrent()) return;
    if (hasToken !== true) {
      ports.setSignedIn(false);
      ports.openDialog();
      return;
    }
    await ports.invoke("auth_get_player", { apiUri, gameId });
    if (!ports.isCurrent()) return;
    ports.setSignedIn(true);
  } catch (error) {
    if (!ports.isCurrent()) return;
    ports.addDebug(authCheckFailed(gameId, errorText(error)));
    if (ports.logoutOnFailure) {
      try {
        await ports.invoke("auth_logout", { gameId });
      } catch {
        // The dialog opens all the same; a token that stays is refused again next time.
      }
      if (!ports.isCurrent()) return;
    }
    ports.setSignedIn(false);
    ports.openDialog();
  }
}
