// One short session with the game server for print-and-play: sign in with the player's token,
// collect the data the server pushes, and stop once it has been quiet for a moment.
import { catalogueOf, dataUpdateOf, extractPrintCards, type PrintCard } from "../print-and-play/catalog/cards";
import { extractPrintDecks, type PrintDeck } from "../print-and-play/catalog/decks";
import { bridgeDiagnostics, decodeEnvelope, encodeEnvelope, initBridge } from "./bridge";
import type { JsonObject } from "./envelope/codec";
import { MESSAGE_TYPES } from "./envelope/schema";
import { encodeTransportFrame, TransportFrameAssembler } from "./frames";
import {
  closedEarly,
  decodeFailed,
  LOAD_CANCELLED,
  MESSAGE_PROCESSING_ERROR,
  NO_CARDS_EXTRACTED,
  processingFailed,
  SESSION_CONNECTED,
  socketError,
  timedOut,
  type SessionCounters,
} from "./texts";

export interface PrintAccountData {
  snapshot: { source: "prod"; fetchedAt: string; cards: PrintCard[] };
  decks: PrintDeck[];
}

export interface LoadOptions {
  apiBaseUrl: string;
  serverUri?: string;
  token: string;
  quietWindowMs?: number;
  timeoutMs?: number;
  signal?: AbortSignal;
}

/** The parts of a WebSocket the session uses. */
export interface SessionSocket {
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  send(data: Uint8Array): void;
  close(): void;
}

export interface SessionDeps {
  initBridge: () => Promise<void>;
  decodeEnvelope: (bytes: Uint8Array) => JsonObject;
  encodeEnvelope: (envelope: object) => Uint8Array;
  diagnostics: () => string;
  encodeFrame: (payload: Uint8Array) => Uint8Array;
  openSocket: (url: string) => SessionSocket;
}

const pageDeps: SessionDeps = {
  initBridge,
  decodeEnvelope,
  encodeEnvelope,
  diagnostics: bridgeDiagnostics,
  encodeFrame: encodeTransportFrame,
  openSocket: (url) => new WebSocket(url) as unknown as SessionSocket,
};

export const QUIET_WINDOW_MS = 1500;
export const SESSION_LIMIT_MS = 20000;
const LICENSED_VARIANT = "fluxmoren";

export function sessionUrlFromApiAddress(address: string): string {
  const base = address.replace(/\/+$/, "");
  if (base.endsWith("/session")) return base;
  if (base.startsWith("https://")) return "wss://" + base.slice("https://".length) + "/session";
  if (base.startsWith("http://")) return "ws://" + base.slice("http://".length) + "/session";
  if (base.startsWith("wss://") || base.startsWith("ws://")) return base + "/session";
  return "wss://" + base + "/session";
}

export function buildAuthEnvelope(token: string): JsonObject {
  return { messageId: 0, messageType: MESSAGE_TYPES.Client, clientCommand: { $type: "AuthCommand", token: token.trim() } };
}

export function cancellationError(): Error {
  const error = new Error(LOAD_CANCELLED);
  error.name = "AbortError";
  return error;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const deckKey = (deck: PrintDeck) => `${deck.id ?? "na"}:${deck.name}`;

export async function loadPrintAndPlayAccountData(options: LoadOptions, deps: SessionDeps = pageDeps): Promise<PrintAccountData> {
  const { signal } = options;
  if (signal?.aborted) throw cancellationError();
  await deps.initBridge();
  if (signal?.aborted) throw cancellationError();
  const { cards, decks } = await collect(options, deps);
  if (cards.length === 0) throw new Error(NO_CARDS_EXTRACTED);
  return { snapshot: { source: "prod", fetchedAt: new Date().toISOString(), cards }, decks };
}

function collect(options: LoadOptions, deps: SessionDeps): Promise<{ cards: PrintCard[]; decks: PrintDeck[] }> {
  const url = sessionUrlFromApiAddress(options.serverUri ?? options.apiBaseUrl);
  const quietMs = options.quietWindowMs ?? QUIET_WINDOW_MS;
  const { signal } = options;

  return new Promise((resolve, reject) => {
    const cards = new Map<string, PrintCard>();
    const decks = new Map<string, PrintDeck>();
    const counters: SessionCounters = { assembledMessages: 0, dataUpdates: 0, cardPayloads: 0, deckPayloads: 0, extractedCards: 0, extractedDecks: 0 };
    let cardsSeen = false;
    let decksSeen = false;
    let settled = false;
    let quietTimer: ReturnType<typeof setTimeout> | undefined;

    const socket = deps.openSocket(url);
    socket.binaryType = "arraybuffer";
    const assembler = new TransportFrameAssembler();
    const complete = () => cardsSeen && decksSeen && cards.size > 0;

    const settle = (error?: Error) => {
      if (settled) return;
      settled = true;
      clearTimeout(quietTimer);
      clearTimeout(overallTimer);
      signal?.removeEventListener("abort", onAbort);
      assembler.reset();
      try {
        socket.close();
      } catch {
        // Closing a socket that never opened is of no consequence.
      }
      if (error) reject(error);
      else resolve({ cards: [...cards.values()], decks: [...decks.values()] });
    };
    const onAbort = () => settle(cancellationError());

    const overallTimer = setTimeout(() => {
      if (complete()) settle();
      else settle(new Error(timedOut(url, deps.diagnostics(), counters)));
    }, options.timeoutMs ?? SESSION_LIMIT_MS);
    signal?.addEventListener("abort", onAbort, { once: true });
    if (signal?.aborted) {
      onAbort();
      return;
    }

    const receive = (bytes: Uint8Array) => {
      if (settled) return;
      try {
        const envelope = assembler.feed(bytes);
        if (envelope === null) return;
        counters.assembledMessages += 1;
        const decoded = deps.decodeEnvelope(envelope);
        if (decoded.error !== undefined) {
          settle(new Error(decodeFailed(url, String(decoded.error), deps.diagnostics(), counters.assembledMessages)));
          return;
        }
        let relevant = false;
        const update = dataUpdateOf(decoded);
        if (update) {
          counters.dataUpdates += 1;
          if (catalogueOf(decoded)) {
            cardsSeen = true;
            counters.cardPayloads += 1;
            relevant = true;
          }
          if (Array.isArray(update.decks)) {
            decksSeen = true;
            counters.deckPayloads += 1;
            relevant = true;
          }
        }
        const extracted = extractPrintCards(decoded);
        for (const card of extracted) cards.set(card.id, card);
        counters.extractedCards += extracted.length;
        for (const deck of extractPrintDecks(decoded)) {
          if (deck.gameVariant !== undefined && deck.gameVariant.toLowerCase() !== LICENSED_VARIANT) continue;
          decks.set(deckKey(deck), deck);
        }
        counters.extractedDecks = decks.size;
        if (relevant && cardsSeen && decksSeen) {
          clearTimeout(quietTimer);
          quietTimer = setTimeout(() => settle(), quietMs);
        }
      } catch (error) {
        console.error(MESSAGE_PROCESSING_ERROR, error);
        settle(new Error(processingFailed(url, messageOf(error), deps.diagnostics(), counters)));
      }
    };

    socket.onopen = () => {
      if (settled) return;
      console.log(SESSION_CONNECTED);
      try {
        socket.send(deps.encodeFrame(deps.encodeEnvelope(buildAuthEnvelope(options.token))));
      } catch (error) {
        settle(error instanceof Error ? error : new Error(String(error)));
      }
    };
    socket.onmessage = ({ data }) => {
      if (data instanceof ArrayBuffer) receive(new Uint8Array(data));
      else if (ArrayBuffer.isView(data)) receive(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
      else if (typeof Blob !== "undefined" && data instanceof Blob) void data.arrayBuffer().then((buffer) => receive(new Uint8Array(buffer)));
    };
    socket.onerror = () => settle(new Error(socketError(url)));
    socket.onclose = () => {
      if (complete()) settle();
      else settle(new Error(closedEarly(url, counters, cards.size)));
    };
  });
}
