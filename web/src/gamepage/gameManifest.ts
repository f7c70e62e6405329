// Game manifests as the page reads them, and the per-page cache that reads each (game, language)
// once: read_game_manifest may go to the network while the native main thread waits.
import { invokeCommand } from "../runtime/bridge";
import { logCached, logFetching, logInFlight, logNoManifest } from "./texts";

export interface PlatformRecord {
  fullUrl?: unknown;
  [key: string]: unknown;
}

export interface Build {
  version?: unknown;
  released?: unknown;
  releaseNotesUrl?: unknown;
  platforms?: unknown;
  [key: string]: unknown;
}

export interface GameManifest {
  game?: unknown;
  builds: Build[];
}

export type ManifestResult = { ok: true; manifest: GameManifest } | { ok: false; error: unknown };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export const textOf = (v: unknown): string | null => (typeof v === "string" ? v : null);

function releasedAt(build: Build): number {
  const t = typeof build.released === "string" ? Date.parse(build.released) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
}

/** Newest first by release instant; builds without a readable date go last, in manifest order. */
export function sortNewestFirst(builds: Build[]): Build[] {
  return builds
    .map((build, index) => ({ build, index, at: releasedAt(build) }))
    .sort((a, b) => (a.at === b.at ? a.index - b.index : b.at > a.at ? 1 : -1))
    .map((e) => e.build);
}

/** A manifest without a builds list counts as one without builds. */
export function parseGameManifest(text: unknown): GameManifest {
  if (typeof text !== "string") throw new TypeError("Game manifest answer is not a text");
  const root: unknown = JSON.parse(text);
  if (!isObject(root)) throw new TypeError("Game manifest is not a JSON object");
  const builds = Array.isArray(root.builds) ? root.builds.filter(isObject) : [];
  return { game: root.game, builds: sortNewestFirst(builds) };
}

export function platformsOf(build: Build | undefined): Record<string, unknown> | null {
  return build && isObject(build.platforms) ? build.platforms : null;
}

export type ManifestReader = (gameId: string, language: string) => Promise<unknown>;

const readFromNative: ManifestReader = (gameId, language) => invokeCommand("read_game_manifest", { gameId, language });

/** Cache and in-flight requests of one page instance; failures are not kept. */
export class ManifestStore {
  private readonly cache = new Map<string, GameManifest>();
  private readonly requests = new Map<string, Promise<ManifestResult>>();

  constructor(private readonly read: ManifestReader = readFromNative) {}

  get(gameId: string, language: string): Promise<ManifestResult> {
    const key = `${gameId}_${language}`;
    const cached = this.cache.get(key);
    if (cached) {
      console.log(logCached(key));
      return Promise.resolve({ ok: true, manifest: cached });
    }
    const pending = this.requests.get(key);
    if (pending) {
      console.log(logInFlight(key));
      return pending;
    }
    console.log(logFetching(key));
    // Started after it is registered, so even a reader that fails at once is shared and cleared.
    const request = Promise.resolve().then(async (): Promise<ManifestResult> => {
      try {
        const manifest = parseGameManifest(await this.read(gameId, language));
        this.cache.set(key, manifest);
        return { ok: true, manifest };
      } catch (error) {
        console.log(logNoManifest(gameId, language), error);
        return { ok: false, error };
      } finally {
        this.requests.delete(key);
      }
    });
    this.requests.set(key, request);
    return request;
  }
}
