// Texts of the game-server session: the message bridge, the transport frames and the data load.

// Bridge loader
export const BRIDGE_NOT_INITIALIZED = "WASM bridge not initialized. Call initBridge() first.";
export const BRIDGE_LOADED = "[bridge] loaded bundled version";
export const bridgeImportTimedOut = (limitMs: number, url: string) => `Bridge import timed out after ${limitMs}ms for ${url}`;
export const bridgeImportFailed = (url: string, reason: string) => `Failed to import WASM bridge module ${url}: ${reason}`;
export const bridgeNotExposed = (url: string) => `WASM bridge module ${url} loaded but did not expose globalThis.__bridge`;
export const bridgeDiagnosticsText = (source: string, ready: boolean, error: string) =>
  `bridgeSource=${source}, bridgeReady=${ready}, serverLoadError=${error}`;

// Envelope codec
export const invalidUnion = (fullName: string) => `Invalid Union data was detected. Type:global::${fullName}`;
export const BLANK_RESOURCE_TYPE = "Card cost names a blank resource type id.";
export const NIL_ENVELOPE = "Encoded envelope is nil.";
export const ENVELOPE_NOT_OBJECT = "Envelope JSON is not an object.";
export const TYPE_NOT_TEXT = "$type must be a string or null.";
export const unexpectedValue = (where: string, expected: string) => `Unexpected value for ${where}: expected ${expected}.`;
export const nestedUnionFromJson = (where: string) => `${where} is a nested union value and cannot be read from JSON.`;
export const nestedTooDeep = (limit: number) => `Envelope nests deeper than ${limit} levels.`;

// Transport frames
export const expectedArrayHeader = (hex: string) => `Expected msgpack array header, got 0x${hex}`;
export const expectedFourElements = (n: number) => `Invalid transport frame: expected 4-element array, got ${n}`;
export const expectedInt = (hex: string) => `Expected msgpack int, got 0x${hex}`;
export const expectedBin = (hex: string) => `Expected msgpack bin, got 0x${hex}`;
export const FRAME_ENDS_EARLY = "Invalid transport frame: it ends before its header does.";
export const payloadPastEnd = (declared: number, available: number) =>
  `Invalid transport frame: payload of ${declared} bytes declared, ${available} bytes present.`;
export const bytesAfterPayload = (extra: number) => `Invalid transport frame: ${extra} bytes after the payload.`;
export const tooManyChunks = (count: number, most: number) =>
  `Invalid transport frame: ${count} chunks declared, a message holds at most ${most}.`;
export const messageTooLarge = (limit: number) => `Transport message exceeds ${limit} bytes.`;
export const chunkOutOfOrder = (expected: number, got: number, messageId: number) =>
  `[transport] expected chunk ${expected}, got ${got} for message ${messageId}`;

// Data session
export const SESSION_CONNECTED = "[bridge] print-and-play session connected, sending auth";
export const MESSAGE_PROCESSING_ERROR = "[bridge] message processing error:";
export const LOAD_CANCELLED = "Print-and-play account data load was cancelled.";
export const NO_CARDS_EXTRACTED = "No cards were extracted from account data.";
export const TOKEN_NOT_AVAILABLE = "Login token is not available.";
export const loadFailedLine = (message: string) => `Print-and-play account data load failed: ${message}`;
export const decodeFailed = (url: string, error: string, diagnostics: string, assembled: number) =>
  `Bridge failed to decode server message while loading print-and-play data from ${url}: ${error} (${diagnostics}, assembledMessages=${assembled})`;
export const processingFailed = (url: string, message: string, diagnostics: string, c: SessionCounters) =>
  `Failed processing server message while loading print-and-play data from ${url}: ${message} (${diagnostics}, assembledMessages=${c.assembledMessages}, extractedCards=${c.extractedCards}, extractedDecks=${c.extractedDecks})`;
export const timedOut = (url: string, diagnostics: string, c: SessionCounters) =>
  `Timed out waiting for print-and-play account data from ${url} (${diagnostics}, assembledMessages=${c.assembledMessages}, dataUpdates=${c.dataUpdates}, cardPayloads=${c.cardPayloads}, deckPayloads=${c.deckPayloads}, extractedCards=${c.extractedCards}, extractedDecks=${c.extractedDecks})`;
export const socketError = (url: string) => `WebSocket error while loading print-and-play data from ${url}`;
export const closedEarly = (url: string, c: SessionCounters, cardsKept: number) =>
  `Session closed before print-and-play account data arrived from ${url} (cardPayloads=${c.cardPayloads}, deckPayloads=${c.deckPayloads}, extractedCards=${cardsKept}, extractedDecks=${c.extractedDecks})`;

export interface SessionCounters {
  assembledMessages: number;
  dataUpdates: number;
  cardPayloads: number;
  deckPayloads: number;
  extractedCards: number;
  extractedDecks: number;
}
