// What every print-and-play action needs first: the game's API address, a signed-in player and
// the player's stored game-server token.
import { DEFAULT_GAME_ID, LOGIN_REQUIRED, MISSING_API_URI, TOKEN_NOT_AVAILABLE } from "./texts";
import { stripTrailingSlashes } from "./render/cardArt";

export interface SessionSource {
  apiUri: string | null;
  gameId: string;
  isAuthed: boolean;
  onRequestLogin: () => void;
}

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
export type RequireSession = () => Promise<{ token: string; apiUri: string }>;

/** The API address print-and-play talks to; empty means it is not available. */
export const tabApiAddress = (apiUri: string | null) => stripTrailingSlashes(apiUri ?? "");

export async function requireSession(source: SessionSource, invoke: Invoke): Promise<{ token: string; apiUri: string }> {
  const apiUri = tabApiAddress(source.apiUri);
  if (apiUri === "") throw new Error(MISSING_API_URI);
  if (!source.isAuthed) {
    source.onRequestLogin();
    throw new Error(LOGIN_REQUIRED);
  }
  const token = await invoke("auth_get_token", { gameId: source.gameId || DEFAULT_GAME_ID });
  if (typeof token !== "string" || token.trim() === "") throw new Error(TOKEN_NOT_AVAILABLE);
  return { token: token.trim(), apiUri };
}

/** A failure as the tab shows it: native errors are texts already; "Error: " is dropped. */
export function errorText(error: unknown): string {
  const text = typeof error === "string" ? error : error instanceof Error ? String(error) : String(error);
  return text.replace(/^Error: */, "");
}
