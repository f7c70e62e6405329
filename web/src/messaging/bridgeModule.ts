// The message bridge, served on its own as /wasm/main.js: importing it publishes the envelope
// codec on the page's global object and reports that the bridge is usable.
import type {} from "./bridgeGlobals";
import { deserializeEnvelope, serializeEnvelope } from "./envelope/codec";

globalThis.__bridge = { deserializeEnvelope, serializeEnvelope };
globalThis.__bridgeReady = true;
globalThis.__bridgeReadyCallback?.();
