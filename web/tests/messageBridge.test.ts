import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BridgeLoader, decodeEnvelope, encodeEnvelope, type ModuleImporter } from "../src/messaging/bridge";
import { deserializeEnvelope, serializeEnvelope } from "../src/messaging/envelope/codec";

const URL_OF_BRIDGE = `${window.location.origin}/wasm/main.js`;

/** What the bridge module does when imported. */
const publish = () => {
  globalThis.__bridge = { deserializeEnvelope, serializeEnvelope };
  globalThis.__bridgeReady = true;
  globalThis.__bridgeReadyCallback?.();
};

let log: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  log = vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  delete globalThis.__bridge;
  delete globalThis.__bridgeReady;
  delete globalThis.__bridgeReadyCallback;
});

describe("initBridge", () => {
  it("shares one import among callers at once, from the page's own origin, and then returns at once", async () => {
    const importer = vi.fn<ModuleImporter>(async () => publish());
    const loader = new BridgeLoader(importer);
    await Promise.all([loader.init(), loader.init()]);
    await loader.init();
    expect(importer.mock.calls).toEqual([[URL_OF_BRIDGE]]);
    expect(loader.status()).toEqual({ ready: true, source: URL_OF_BRIDGE, serverLoadError: null });
    expect(loader.diagnostics()).toBe(`bridgeSource=${URL_OF_BRIDGE}, bridgeReady=true, serverLoadError=none`);
    expect(log).toHaveBeenCalledWith("[bridge] loaded bundled version");
  });

  it.each<[string, ModuleImporter, string]>([
    ["a module that sets no bridge", async () => {}, `WASM bridge module ${URL_OF_BRIDGE} loaded but did not expose globalThis.__bridge`],
    ["a failed import", async () => Promise.reject(new Error("404")), `Failed to import WASM bridge module ${URL_OF_BRIDGE}: 404`],
    ["a failure that is no error object", async () => Promise.reject("offline"), `Failed to import WASM bridge module ${URL_OF_BRIDGE}: offline`],
  ])("fails on %s, and the next call loads again", async (_, failing, error) => {
    const importer = vi.fn<ModuleImporter>(failing);
    const loader = new BridgeLoader(importer);
    await expect(loader.init()).rejects.toThrow(error);
    expect(loader.status()).toEqual({ ready: false, source: null, serverLoadError: error });
    expect(loader.diagnostics()).toBe(`bridgeSource=unknown, bridgeReady=false, serverLoadError=${error}`);
    importer.mockImplementation(async () => publish());
    await loader.init();
    expect(importer).toHaveBeenCalledTimes(2);
    expect(loader.status().serverLoadError).toBeNull();
  });

  it("gives up after 30000 ms, and a module that arrives late still makes the bridge usable", async () => {
    vi.useFakeTimers();
    let arrive = () => {};
    const importer = vi.fn<ModuleImporter>(() => new Promise((resolve) => (arrive = () => resolve(publish()))));
    const loader = new BridgeLoader(importer);
    const first = expect(loader.init()).rejects.toThrow(
      `Failed to import WASM bridge module ${URL_OF_BRIDGE}: Bridge import timed out after 30000ms for ${URL_OF_BRIDGE}`,
    );
    await vi.advanceTimersByTimeAsync(29999);
    expect(loader.status().serverLoadError).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await first;
    arrive();
    await loader.init();
    expect(importer).toHaveBeenCalledTimes(1);
    expect(loader.isReady()).toBe(true);
  });
});

describe("the bridge module", () => {
  it("publishes the codec, marks itself ready and calls the ready callback", async () => {
    const ready = vi.fn();
    globalThis.__bridgeReadyCallback = ready;
    await import("../src/messaging/bridgeModule");
    expect(globalThis.__bridgeReady).toBe(true);
    expect(ready).toHaveBeenCalledOnce();
    const bytes = encodeEnvelope({ messageId: 0, messageType: 1, clientCommand: { $type: "AuthCommand", token: "T" } });
    expect(decodeEnvelope(bytes)).toEqual({ messageId: 0, messageType: 1, clientCommand: { $type: "AuthCommand", token: "T" } });
    expect(decodeEnvelope(encodeEnvelope({ messageId: 0, messageType: 1, clientCommand: { token: "T" } }))).toEqual({ messageId: 0, messageType: 1 });
    expect(Object.keys(decodeEnvelope(new Uint8Array()))).toEqual(["error", "stack"]);
  });

  it("cannot be used before it is loaded", () => {
    expect(() => decodeEnvelope(new Uint8Array())).toThrow("WASM bridge not initialized. Call initBridge() first.");
    expect(() => encodeEnvelope({})).toThrow("WASM bridge not initialized. Call initBridge() first.");
  });
});
