// Page side of the message bridge: loads /wasm/main.js from the page's own origin once, on first
// use, and hands envelopes to the functions it publishes.
import type {} from "./bridgeGlobals";
import type { JsonObject } from "./envelope/codec";
import {
  BRIDGE_LOADED,
  BRIDGE_NOT_INITIALIZED,
  bridgeDiagnosticsText,
  bridgeImportFailed,
  bridgeImportTimedOut,
  bridgeNotExposed,
} from "./texts";

export type ModuleImporter = (url: string) => Promise<unknown>;

export interface BridgeStatus {
  ready: boolean;
  source: string | null;
  serverLoadError: string | null;
}

export const BRIDGE_IMPORT_LIMIT_MS = 30000;

const importModule: ModuleImporter = (url) => import(/* @vite-ignore */ url);
const bundledUrl = () => new URL("/wasm/main.js", window.location.href).href;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class BridgeLoader {
  private loaded = false;
  private inFlight: Promise<void> | null = null;
  private source: string | null = null;
  private serverLoadError: string | null = null;

  constructor(
    private readonly importer: ModuleImporter = importModule,
    private readonly moduleUrl: () => string = bundledUrl,
  ) {}

  /** Safe to call repeatedly and at once: every caller shares one load. */
  init(): Promise<void> {
    if (this.loaded) return Promise.resolve();
    if (this.inFlight) return this.inFlight;
    const url = this.moduleUrl();
    const load = this.loadModule(url, BRIDGE_IMPORT_LIMIT_MS).then(
      () => {
        this.source = url;
        this.serverLoadError = null;
        console.log(BRIDGE_LOADED);
      },
      (error: unknown) => {
        this.serverLoadError = messageOf(error);
        this.inFlight = null;
        throw error;
      },
    );
    this.inFlight = load;
    return load;
  }

  private async loadModule(url: string, limitMs: number): Promise<void> {
    this.loaded = false;
    globalThis.__bridgeReady = false;
    globalThis.__bridge = undefined;
    // An import that outlives its limit still runs the module, which then marks the bridge loaded.
    globalThis.__bridgeReadyCallback = () => {
      this.loaded = true;
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(bridgeImportTimedOut(limitMs, url))), limitMs);
    });
    try {
      await Promise.race([this.importer(url), limit]);
    } catch (error) {
      throw new Error(bridgeImportFailed(url, messageOf(error)));
    } finally {
      clearTimeout(timer);
    }
    if (!globalThis.__bridge) throw new Error(bridgeNotExposed(url));
    this.loaded = true;
  }

  isReady(): boolean {
    return this.loaded && globalThis.__bridge !== undefined;
  }

  status(): BridgeStatus {
    return { ready: this.isReady(), source: this.source, serverLoadError: this.serverLoadError };
  }

  diagnostics(): string {
    return bridgeDiagnosticsText(this.source ?? "unknown", this.isReady(), this.serverLoadError ?? "none");
  }
}

function published() {
  const bridge = globalThis.__bridge;
  if (!bridge) throw new Error(BRIDGE_NOT_INITIALIZED);
  return bridge;
}

/** The envelope's JSON form, or the bridge's object with `error` and `stack`: test `error` first. */
export function decodeEnvelope(bytes: ArrayLike<number> | ArrayBuffer): JsonObject {
  return JSON.parse(published().deserializeEnvelope(bytes)) as JsonObject;
}

export function encodeEnvelope(envelope: object): Uint8Array {
  return published().serializeEnvelope(JSON.stringify(envelope));
}

const pageBridge = new BridgeLoader();

export const initBridge = () => pageBridge.init();
export const isBridgeReady = () => pageBridge.isReady();
export const getBridgeStatus = () => pageBridge.status();
export const bridgeDiagnostics = () => pageBridge.diagnostics();
