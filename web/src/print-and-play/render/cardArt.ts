// Card art through the native fetch: one request per distinct art name, one after another, each
// picture handed on as an object URL that the caller releases after drawing.
import { invokeCommand } from "../../runtime/bridge";

export interface ArtDeps {
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  createUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
}

export const pageArtDeps: ArtDeps = {
  invoke: invokeCommand,
  createUrl: (blob) => URL.createObjectURL(blob),
  revokeUrl: (url) => URL.revokeObjectURL(url),
};

export const stripTrailingSlashes = (s: string) => s.replace(/\/+$/, "");

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

/**
 * Card id -> art URL. The game id names whose stored token the native side sends, and it sends
 * it only to that game's own API address.
 */
export async function fetchCardArt(
  cards: readonly { id: string; artName?: string }[],
  apiBaseUrl: string,
  gameId: string | undefined,
  deps: ArtDeps = pageArtDeps,
): Promise<Map<string, string>> {
  const groups = new Map<string, string[]>();
  for (const card of cards) {
    const name = card.artName?.trim();
    if (!name) continue;
    const ids = groups.get(name) ?? [];
    ids.push(card.id);
    groups.set(name, ids);
  }
  const urls = new Map<string, string>();
  const apiUri = stripTrailingSlashes(apiBaseUrl);
  for (const [artName, ids] of groups) {
    let answer: unknown;
    try {
      answer = await deps.invoke("print_and_play_fetch_card_art", { apiUri, artName, size: "md", ...(gameId ? { gameId } : {}) });
    } catch {
      continue;
    }
    if (typeof answer !== "string" || answer === "") continue;
    let bytes: Uint8Array<ArrayBuffer>;
    try {
      bytes = base64ToBytes(answer);
    } catch {
      continue;
    }
    const url = deps.createUrl(new Blob([bytes], { type: "image/jpeg" }));
    for (const id of ids) urls.set(id, url);
  }
  return urls;
}

export function releaseCardArt(urls: Map<string, string>, deps: Pick<ArtDeps, "revokeUrl"> = pageArtDeps): void {
  for (const url of new Set(urls.values())) deps.revokeUrl(url);
  urls.clear();
}
