import { encode } from "@msgpack/msgpack";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deserializeEnvelope, serializeEnvelope } from "../src/messaging/envelope/codec";
import { createFrameWriter, decodeTransportFrame } from "../src/messaging/frames";
import {
  loadPrintAndPlayAccountData,
  sessionUrlFromApiAddress,
  type LoadOptions,
  type PrintAccountData,
  type SessionDeps,
  type SessionSocket,
} from "../src/messaging/session";

const URL = "wss://games.example/api/session";
const DIAG = "bridgeSource=test, bridgeReady=true, serverLoadError=none";

class FakeSocket implements SessionSocket {
  binaryType = "blob";
  onopen: SessionSocket["onopen"] = null;
  onmessage: SessionSocket["onmessage"] = null;
  onerror: SessionSocket["onerror"] = null;
  onclose: SessionSocket["onclose"] = null;
  readonly sent: Uint8Array[] = [];
  closed = false;
  constructor(readonly url: string) {}
  send(data: Uint8Array) {
    this.sent.push(data);
  }
  close() {
    this.closed = true;
  }
}

// Server envelopes as raw keyed arrays, written without the page's record tables.
const card = (id: string, name = `Card ${id}`, variant = "fluxmoren") => {
  const fields = new Array(114).fill(null);
  Object.assign(fields, { 0: variant, 1: [id, null], 6: name, 106: 0 });
  return [1, fields];
};
const deck = (name: string, id: number | null = 1, variant: string | null = "fluxmoren") => {
  const fields = new Array(15).fill(null);
  Object.assign(fields, { 0: name, 4: [[["C1", null], 2]], 5: variant, 7: id });
  return fields;
};
const dataEvent = ({ cards, decks }: { cards?: unknown[]; decks?: unknown[] }) => {
  const event = new Array(13).fill(null);
  if (cards) event[3] = ["v1", cards, {}];
  if (decks) event[4] = decks;
  return encode([0, 3, null, [0, event], null, null]);
};
const oneFrame = createFrameWriter(500);
const chunk = (id: number, index: number, count: number, payload: Uint8Array) => encode([id, index, count, payload]);

let socket: FakeSocket | undefined;
let deps: SessionDeps;
let error: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2025, 0, 2, 3, 4, 5, 678));
  vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
  socket = undefined;
  deps = {
    initBridge: vi.fn(async () => {}),
    decodeEnvelope: (bytes) => JSON.parse(deserializeEnvelope(bytes)),
    encodeEnvelope: (envelope) => serializeEnvelope(JSON.stringify(envelope)),
    diagnostics: () => DIAG,
    encodeFrame: createFrameWriter(),
    openSocket: (url) => (socket = new FakeSocket(url)),
  };
});
afterEach(() => vi.useRealTimers());

/** Starts a load and opens its socket; the outcome is recorded as it settles. */
async function start(options: Partial<LoadOptions> = {}) {
  const outcome: { data?: PrintAccountData; error?: Error; at?: number } = {};
  const t0 = Date.now();
  void loadPrintAndPlayAccountData({ apiBaseUrl: "https://games.example/api/", token: " tok ", ...options }, deps).then(
    (data) => Object.assign(outcome, { data, at: Date.now() - t0 }),
    (e: Error) => Object.assign(outcome, { error: e, at: Date.now() - t0 }),
  );
  await vi.advanceTimersByTimeAsync(0);
  socket?.onopen?.({});
  return outcome;
}
const push = (bytes: Uint8Array) => socket?.onmessage?.({ data: bytes.slice().buffer });
const wait = (ms: number) => vi.advanceTimersByTimeAsync(ms);

describe("sessionUrlFromApiAddress", () => {
  it.each([
    ["https://h.example/api/", "wss://h.example/api/session"],
    ["http://h.example:8080", "ws://h.example:8080/session"],
    ["h.example", "wss://h.example/session"],
    ["wss://h.example/session/", "wss://h.example/session"],
    ["ws://h.example//", "ws://h.example/session"],
  ])("%s gives %s", (address, url) => expect(sessionUrlFromApiAddress(address)).toBe(url));
});

describe("loadPrintAndPlayAccountData", () => {
  it("signs in with the trimmed token in one frame and finishes 1500 ms after the first complete data", async () => {
    const outcome = await start();
    expect(socket).toMatchObject({ url: URL, binaryType: "arraybuffer" });
    expect(socket?.sent).toHaveLength(1);
    const frame = decodeTransportFrame(socket!.sent[0]);
    expect(frame).toMatchObject({ messageId: 1, chunkIndex: 0, chunkCount: 1 });
    expect(JSON.parse(deserializeEnvelope(frame.payload))).toEqual({ messageId: 0, messageType: 1, clientCommand: { $type: "AuthCommand", token: "tok" } });

    push(oneFrame(dataEvent({ cards: [card("A")], decks: [deck("Zeta"), deck("Alpha", null)] })));
    await wait(1499);
    expect(outcome.at).toBeUndefined();
    await wait(1);
    expect(outcome.at).toBe(1500);
    expect(outcome.data?.snapshot).toMatchObject({ source: "prod", fetchedAt: "2025-01-02T03:04:07.178Z", cards: [{ id: "A", name: "Card A" }] });
    expect(outcome.data?.decks.map((d) => `${d.id}:${d.name}`)).toEqual(["1:Zeta", "null:Alpha"]);
    expect(socket?.closed).toBe(true);
  });

  it("restarts the quiet window on every data message, keeps a repeated card in its first place, and reassembles chunks", async () => {
    const outcome = await start();
    push(oneFrame(dataEvent({ cards: [card("A", "Old"), card("B")], decks: [deck("D")] })));
    await wait(1000);
    const second = dataEvent({ cards: [card("A", "New")], decks: [deck("D", 2, null), deck("Other", 3, "halcyrine")] });
    push(chunk(9, 0, 2, second.subarray(0, 10)));
    push(chunk(9, 1, 2, second.subarray(10)));
    await wait(1499);
    expect(outcome.at).toBeUndefined();
    await wait(1);
    expect(outcome.data?.snapshot.cards.map((c) => `${c.id}=${c.name}`)).toEqual(["A=New", "B=Card B"]);
    expect(outcome.data?.decks.map((d) => `${d.id}:${d.name}`)).toEqual(["1:D", "2:D"]);
  });

  it.each<[string, (() => void)[], number, string]>([
    ["cards but never a deck list", [() => push(oneFrame(dataEvent({ cards: [card("A")] }))), () => push(oneFrame(dataEvent({ cards: [card("B")] })))], 20000,
      `Timed out waiting for print-and-play account data from ${URL} (${DIAG}, assembledMessages=2, dataUpdates=2, cardPayloads=2, deckPayloads=0, extractedCards=2, extractedDecks=0)`],
    ["an empty card list", [() => push(oneFrame(dataEvent({ cards: [], decks: [deck("D")] })))], 1500, "No cards were extracted from account data."],
    ["a socket error, then its close", [() => socket?.onerror?.({}), () => socket?.onclose?.({})], 0, `WebSocket error while loading print-and-play data from ${URL}`],
    ["a close before any deck list", [() => push(oneFrame(dataEvent({ cards: [card("A"), card("A")] }))), () => socket?.onclose?.({})], 0,
      `Session closed before print-and-play account data arrived from ${URL} (cardPayloads=1, deckPayloads=0, extractedCards=1, extractedDecks=0)`],
    ["an envelope the bridge cannot decode", [() => push(oneFrame(Uint8Array.of(0xc0)))], 0,
      `Bridge failed to decode server message while loading print-and-play data from ${URL}: Encoded envelope is nil. (${DIAG}, assembledMessages=1)`],
    ["a message that is no frame", [() => push(Uint8Array.of(0x84))], 0,
      `Failed processing server message while loading print-and-play data from ${URL}: Expected msgpack array header, got 0x84 (${DIAG}, assembledMessages=0, extractedCards=0, extractedDecks=0)`],
  ])("fails on %s", async (_, events, at, text) => {
    const outcome = await start();
    for (const event of events) event();
    await wait(20000);
    expect(outcome.error?.message).toBe(text);
    expect(outcome.at).toBe(at);
    expect(socket?.closed).toBe(true);
  });

  it("notes a processing failure on the console", async () => {
    await start();
    push(Uint8Array.of(0x84));
    expect(error).toHaveBeenCalledWith("[bridge] message processing error:", expect.any(Error));
  });

  it.each<[string, () => void, number]>([
    ["a close after complete data", () => socket?.onclose?.({}), 0],
    ["the time limit after complete data", () => {}, 1000],
  ])("succeeds on %s", async (_, event, at) => {
    const outcome = await start({ timeoutMs: 1000, quietWindowMs: 5000 });
    push(oneFrame(dataEvent({ cards: [card("A")], decks: [] })));
    event();
    await wait(5000);
    expect(outcome.at).toBe(at);
    expect(outcome.data?.snapshot.cards).toHaveLength(1);
  });

  it("ignores text messages and anything after it settled", async () => {
    const outcome = await start({ quietWindowMs: 10 });
    socket?.onmessage?.({ data: "hello" });
    push(oneFrame(dataEvent({ cards: [card("A")], decks: [] })));
    await wait(10);
    socket?.onerror?.({});
    push(Uint8Array.of(0x84));
    expect(outcome.data?.snapshot.cards).toHaveLength(1);
    expect(error).not.toHaveBeenCalled();
  });
});

describe("cancellation", () => {
  const abortError = { name: "AbortError", message: "Print-and-play account data load was cancelled." };

  it("fails at once when already cancelled, before the bridge is asked", async () => {
    await expect(loadPrintAndPlayAccountData({ apiBaseUrl: "h", token: "t", signal: AbortSignal.abort() }, deps)).rejects.toMatchObject(abortError);
    expect(deps.initBridge).not.toHaveBeenCalled();
  });

  it.each<[string, boolean, object]>([
    ["waits for the bridge, then fails without a socket", true, abortError],
    ["fails with the bridge's own error when it did not load", false, { message: "no bridge" }],
  ])("while the bridge loads: %s", async (_, bridgeLoads, want) => {
    let finish = (_ok: boolean) => {};
    deps.initBridge = () => new Promise<void>((resolve, reject) => (finish = (ok) => (ok ? resolve() : reject(new Error("no bridge")))));
    const controller = new AbortController();
    const load = loadPrintAndPlayAccountData({ apiBaseUrl: "h", token: "t", signal: controller.signal }, deps);
    controller.abort();
    finish(bridgeLoads);
    await expect(load).rejects.toMatchObject(want);
    expect(socket).toBeUndefined();
  });

  it("closes an open session", async () => {
    const controller = new AbortController();
    const outcome = await start({ signal: controller.signal });
    controller.abort();
    await wait(0);
    expect(outcome.error).toMatchObject(abortError);
    expect(socket?.closed).toBe(true);
  });
});
