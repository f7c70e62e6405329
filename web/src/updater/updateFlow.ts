// The self-update sequence behind the header widget: checks at start, on a timer and when the
// window comes back, the download with its progress, and install-and-restart on "Okay".
import { Channel, closeResource, errorText, invokeCommand } from "../runtime/bridge";
import type { CheckReason, UpdatePhase } from "./phase";
import * as t from "./texts";

export const CHECK_INTERVAL_MS = 45000;
export const FOCUS_CHECK_AFTER_MS = 45000;
/** A version whose download or install failed is not fetched again before this much time. */
export const RETRY_FAILED_VERSION_AFTER_MS = 15 * 60000;

/**
 * What the page remembers of failures across widgets (a new shell mounts a new one): the last
 * failure text, so a repeated one is logged once, and the versions held back after a failure.
 */
const memory = { lastFailure: null as string | null, heldUntil: new Map<string, number>() };

/** Tests start from a page that has seen no failure. */
export function forgetUpdateFailures(): void {
  memory.lastFailure = null;
  memory.heldUntil.clear();
}

export interface UpdateState {
  currentVersion: string;
  phase: UpdatePhase;
  progress: number | null;
  downloadedBytes: number;
  totalBytes: number | null;
  updateVersion: string | null;
  installed: boolean;
  restartError: string | null;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  currentVersion: "0.0.0",
  phase: "checking",
  progress: 0,
  downloadedBytes: 0,
  totalBytes: null,
  updateVersion: null,
  installed: false,
  restartError: null,
};

/** What "plugin:updater|check" answers when there is an update. */
interface CheckAnswer {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export interface UpdateHandle extends CheckAnswer {
  available: true;
  bytesRid: number | null;
  released: boolean;
}

type DownloadMessage =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

const CLEARED_UPDATE = {
  updateVersion: null,
  installed: false,
  restartError: null,
  progress: null,
  downloadedBytes: 0,
  totalBytes: null,
} satisfies Partial<UpdateState>;

export class UpdateFlow {
  private state: UpdateState = INITIAL_UPDATE_STATE;
  private readonly listeners = new Set<(state: UpdateState) => void>();
  private pending: UpdateHandle | null = null;
  private inFlight = false;
  private lastCheckAt = 0;
  private mounted = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly addDebug: (line: string) => void) {}

  get snapshot(): UpdateState {
    return this.state;
  }

  subscribe(listener: (state: UpdateState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The widget is on the page: the startup check, the timer and the window listeners. */
  start(): void {
    if (this.mounted) return;
    this.mounted = true;
    this.timer = setInterval(() => void this.check("interval"), CHECK_INTERVAL_MS);
    window.addEventListener("focus", this.onShown);
    document.addEventListener("visibilitychange", this.onShown);
    void this.check("startup");
  }

  /** The widget left the page: nothing more starts, and a pending update is let go. */
  dispose(): void {
    if (!this.mounted) return;
    this.mounted = false;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    window.removeEventListener("focus", this.onShown);
    document.removeEventListener("visibilitychange", this.onShown);
    if (this.pending && this.state.phase !== "restarting") void this.release(this.pending);
    this.pending = null;
  }

  private readonly onShown = () => {
    if (document.visibilityState !== "visible") return;
    if (Date.now() - this.lastCheckAt >= FOCUS_CHECK_AFTER_MS) void this.check("focus");
  };

  private set(change: Partial<UpdateState>): void {
    if (!this.mounted) return;
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener(this.state);
  }

  /** A failure is logged when it differs from the last one; a success lets the next be logged. */
  private logFailure(text: string): void {
    if (text === memory.lastFailure) return;
    memory.lastFailure = text;
    this.log(text);
  }

  private hold(version: string | null, ms: number): void {
    if (version !== null) memory.heldUntil.set(version, Date.now() + ms);
  }

  /** A line for the page console, and for the debug lines unless it is quiet on this check. */
  private log(message: string, quietOn?: CheckReason): void {
    const line = t.LOG_PREFIX + message;
    if (quietOn === "interval") console.log(line);
    else this.addDebug(line);
  }

  async check(reason: CheckReason): Promise<void> {
    const { phase } = this.state;
    if (!this.mounted) return;
    if (this.inFlight || (phase !== "idle" && phase !== "checking")) {
      this.log(t.checkSkipped(reason, phase), reason);
      return;
    }
    this.inFlight = true;
    this.lastCheckAt = Date.now();
    this.set({ phase: "checking" });
    let handle: UpdateHandle | null = null;
    try {
      const version = await invokeCommand<string>("plugin:app|version");
      if (!this.mounted) return;
      this.set({ currentVersion: version });
      this.log(t.checkingFor(reason, version), reason);

      const answer = await invokeCommand<CheckAnswer | null>("plugin:updater|check");
      if (answer === null || answer === undefined) {
        if (!this.mounted) return;
        memory.lastFailure = null;
        this.log(t.NO_UPDATE, reason);
        this.set({ phase: "idle" });
        return;
      }
      handle = { ...answer, available: true, bytesRid: null, released: false };
      if (!this.mounted) {
        await this.release(handle);
        return;
      }
      memory.lastFailure = null;
      // A version that just failed would only fail again and cover the window meanwhile.
      if ((memory.heldUntil.get(handle.version) ?? 0) > Date.now()) {
        this.log(t.heldBack(handle.version), reason);
        await this.release(handle);
        this.set({ phase: "idle" });
        return;
      }
      this.pending = handle;
      this.log(t.updateAvailable(handle.version));
      this.set({ ...CLEARED_UPDATE, progress: 0, updateVersion: handle.version, phase: "downloading" });

      const bytesRid = await this.download(handle);
      handle.bytesRid = bytesRid;
      if (!this.mounted || this.pending !== handle) {
        await this.release(handle);
        return;
      }
      // Only a verified update may take the manifests with it; a failed download keeps them.
      await this.cleanBundle();
      if (!this.mounted || this.pending !== handle) return;
      this.set({ progress: 100, phase: "ready" });
      this.log(t.DOWNLOAD_VERIFIED);
    } catch (error) {
      if (!this.mounted) {
        if (handle) await this.release(handle);
        return;
      }
      this.logFailure(t.checkFailed(errorText(error)));
      const failed = this.pending ?? handle;
      this.pending = null;
      if (failed) {
        this.hold(failed.version, RETRY_FAILED_VERSION_AFTER_MS);
        await this.release(failed);
      }
      this.set({ ...CLEARED_UPDATE, phase: "idle" });
    } finally {
      this.inFlight = false;
      if (this.state.phase === "checking") this.set({ phase: "idle" });
    }
  }

  private async download(handle: UpdateHandle): Promise<number> {
    const current = () => this.mounted && this.pending === handle;
    const channel = new Channel<DownloadMessage>((message) => {
      if (!current()) return;
      if (message.event === "Started") {
        const length = message.data?.contentLength;
        const total = typeof length === "number" && length > 0 ? length : null;
        this.set({ totalBytes: total, progress: total === null ? null : 0, downloadedBytes: 0 });
        this.log(t.downloadStarted(total));
      } else if (message.event === "Progress") {
        const downloaded = this.state.downloadedBytes + (Number(message.data?.chunkLength) || 0);
        const total = this.state.totalBytes;
        this.set({
          downloadedBytes: downloaded,
          ...(total !== null ? { progress: Math.min(100, (downloaded / total) * 100) } : {}),
        });
      } else if (message.event === "Finished") {
        const total = this.state.totalBytes;
        this.set({ ...(total !== null ? { downloadedBytes: total, progress: 100 } : {}), phase: "verifying" });
        this.log(t.DOWNLOAD_FINISHED);
      }
    });
    try {
      return await invokeCommand<number>("plugin:updater|download", { onEvent: channel, rid: handle.rid });
    } finally {
      channel.close();
    }
  }

  private async cleanBundle(): Promise<void> {
    try {
      await invokeCommand("clean_bundle_for_update");
    } catch (error) {
      this.log(t.cleanupSkipped(errorText(error)));
    }
  }

  /** "Okay" in the ready dialog. */
  async restart(): Promise<void> {
    if (!this.mounted) return;
    if (!this.pending && !this.state.installed) {
      this.log(t.NO_LONGER_AVAILABLE);
      this.set({ ...CLEARED_UPDATE, phase: "idle" });
      return;
    }
    this.set({ restartError: null, phase: "restarting" });
    try {
      if (!this.state.installed) {
        const handle = this.pending as UpdateHandle;
        this.log(t.installing(this.state.updateVersion));
        await invokeCommand("plugin:updater|install", { updateRid: handle.rid, bytesRid: handle.bytesRid });
        this.set({ installed: true });
        this.pending = null;
        await this.release(handle);
      }
      if (!this.mounted) return;
      this.log(t.RESTARTING);
      await invokeCommand("plugin:process|restart");
    } catch (error) {
      if (!this.mounted) return;
      this.log(t.installOrRestartFailed(errorText(error)));
      this.set({
        restartError: this.state.installed ? t.RESTART_FAILED_AFTER_INSTALL : t.INSTALL_FAILED,
        phase: "ready",
      });
    }
  }

  /**
   * "Back to launcher" after a failed install or restart: the dialog closes and this version
   * is not fetched again for a while (never again in this run once it is installed: the next
   * start runs it).
   */
  async dismiss(): Promise<void> {
    if (!this.mounted || this.state.phase !== "ready" || this.state.restartError === null) return;
    const { updateVersion, installed } = this.state;
    this.hold(updateVersion, installed ? Number.POSITIVE_INFINITY : RETRY_FAILED_VERSION_AFTER_MS);
    this.log(t.postponed(updateVersion));
    const handle = this.pending;
    this.pending = null;
    this.set({ ...CLEARED_UPDATE, phase: "idle" });
    if (handle) await this.release(handle);
  }

  /** Closes the downloaded bytes, then the update; each resource once, the second also when the first fails. */
  private async release(handle: UpdateHandle): Promise<void> {
    const rids: number[] = [];
    if (handle.bytesRid !== null) rids.push(handle.bytesRid);
    if (!handle.released) rids.push(handle.rid);
    handle.bytesRid = null;
    handle.released = true;
    for (const rid of rids) {
      try {
        await closeResource(rid);
      } catch (error) {
        this.log(t.releaseFailed(errorText(error)));
      }
    }
  }
}
