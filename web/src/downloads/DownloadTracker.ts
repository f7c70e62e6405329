// Keeps the latest "download-progress" event of each download. The worker may report far more
// often than the screen needs, so running states are taken at most once per 250 ms per id;
// the end of a download is never dropped.
import { invokeCommand, listenEvent, type Unlisten } from "../runtime/bridge";
import {
  CANCEL_FAILED,
  DOWNLOAD_EVENT,
  LISTEN_FAILED,
  cancelRequestedLine,
  dismissedLine,
  errorLine,
} from "./texts";

export const ACCEPT_INTERVAL_MS = 250;

export interface DownloadProgress {
  id: string;
  game_id: string;
  url: string;
  filename: string;
  install_dir: string;
  platform: string;
  status: string;
  /** null when the native side could not give a finite number. */
  percentage: number | null;
  game_name: string;
  version: string;
}

export interface DownloadTrackerOptions {
  onDownloadComplete?: (id: string, gameId: string, installDir: string) => void;
  onDownloadCancelled?: (id: string) => void;
  /** Told of every accepted error, with its event. */
  onDownloadError?: (id: string, progress: DownloadProgress) => void;
}

export const isErrorStatus = (status: string) => status.startsWith("error:");

export function isTerminalStatus(status: string): boolean {
  return status === "completed" || status === "cancelled" || isErrorStatus(status);
}

export const isRunningStatus = (status: string) => status === "downloading" || status === "extracting";

/** The latest download of the game that is still under way, if any. */
export function runningDownloadOf(downloads: ReadonlyMap<string, DownloadProgress>, gameId: string): DownloadProgress | null {
  let found: DownloadProgress | null = null;
  for (const d of downloads.values()) if (d.game_id === gameId && isRunningStatus(d.status)) found = d;
  return found;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The payload as the page reads it, or null when it names no download. */
export function readProgress(payload: unknown): DownloadProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.id !== "string" || p.id === "" || typeof p.status !== "string") return null;
  return {
    id: p.id,
    game_id: text(p.game_id),
    url: text(p.url),
    filename: text(p.filename),
    install_dir: text(p.install_dir),
    platform: text(p.platform),
    status: p.status,
    percentage: typeof p.percentage === "number" && Number.isFinite(p.percentage) ? p.percentage : null,
    game_name: text(p.game_name),
    version: text(p.version),
  };
}

export class DownloadTracker {
  private entries: ReadonlyMap<string, DownloadProgress> = new Map();
  private readonly lastAccepted = new Map<string, number>();
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly options: DownloadTrackerOptions = {},
    private readonly now: () => number = Date.now,
  ) {}

  /** Download id to latest accepted event, in the order the ids were first accepted. */
  get downloads(): ReadonlyMap<string, DownloadProgress> {
    return this.entries;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Takes one event payload; true when the state changed. */
  accept(payload: unknown): boolean {
    const progress = readProgress(payload);
    if (!progress) return false;
    const { id, status } = progress;
    const now = this.now();
    const seen = this.lastAccepted.get(id);
    // An end is never dropped, not even of a download this tracker never saw: a page opened
    // while a patch was being applied learns of the completion only from this event.
    if (!isTerminalStatus(status) && seen !== undefined && now - seen < ACCEPT_INTERVAL_MS) return false;
    this.lastAccepted.set(id, now);

    const next = new Map(this.entries);
    // The extraction and most failures are reported without the game's name and version; the
    // row keeps those of the download's earlier events.
    const before = this.entries.get(id);
    if (before && progress.game_name === "" && progress.version === "") {
      progress.game_name = before.game_name;
      progress.version = before.version;
    }
    next.set(id, progress);
    if (status === "cancelled") next.delete(id);
    this.entries = next;
    this.notify();

    if (status === "completed") {
      this.options.onDownloadComplete?.(id, progress.game_id, progress.install_dir);
    } else if (status === "cancelled") {
      this.options.onDownloadCancelled?.(id);
    } else if (isErrorStatus(status)) {
      console.error(errorLine(id), status);
      this.options.onDownloadError?.(id, progress);
    }
    return true;
  }

  /** Asks the worker to stop; the row goes when its "cancelled" event arrives. */
  cancelDownload = async (id: string): Promise<void> => {
    try {
      await invokeCommand("cancel_download", { downloadId: id });
      console.log(cancelRequestedLine(id));
    } catch (error) {
      console.error(CANCEL_FAILED, error);
    }
  };

  dismissDownload = (id: string): void => {
    if (this.entries.has(id)) {
      const next = new Map(this.entries);
      next.delete(id);
      this.entries = next;
      this.notify();
    }
    console.log(dismissedLine(id));
  };

  /** Subscribes to the native event; the answer ends the subscription. */
  async listen(): Promise<Unlisten> {
    return listenEvent(DOWNLOAD_EVENT, (event) => {
      this.accept(event?.payload);
    });
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}

/** Runs a tracker's subscription for as long as the caller holds it; the answer releases it. */
export function startListening(tracker: DownloadTracker): () => void {
  let unlisten: Unlisten | null = null;
  let released = false;
  const release = (u: Unlisten) => u().catch((error) => console.error(LISTEN_FAILED, error));
  tracker.listen().then(
    (u) => {
      if (released) void release(u);
      else unlisten = u;
    },
    (error) => console.error(LISTEN_FAILED, error),
  );
  return () => {
    released = true;
    if (unlisten) void release(unlisten);
  };
}
