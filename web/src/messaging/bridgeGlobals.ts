// The names the message bridge module publishes on the page's global object.
export interface MessageBridge {
  deserializeEnvelope(bytes: ArrayLike<number> | ArrayBuffer): string;
  serializeEnvelope(json: string): Uint8Array;
}

declare global {
  var __bridge: MessageBridge | undefined;
  var __bridgeReady: boolean | undefined;
  var __bridgeReadyCallback: (() => void) | undefined;
}
