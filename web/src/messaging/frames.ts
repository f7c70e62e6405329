// Transport frames of the session socket: each binary message is the MessagePack array
// [message id, chunk index, chunk count, payload], and the payloads of one message id joined in
// index order make one encoded envelope.
import {
  bytesAfterPayload,
  chunkOutOfOrder,
  expectedArrayHeader,
  expectedBin,
  expectedFourElements,
  expectedInt,
  FRAME_ENDS_EARLY,
  messageTooLarge,
  payloadPastEnd,
  tooManyChunks,
} from "./texts";

/** The largest encoded envelope the format allows; reassembly refuses anything longer. */
export const MAX_MESSAGE_BYTES = 4194304;
/** The most a sender puts in one chunk; it fills every chunk but the last. */
export const MAX_CHUNK_BYTES = 61440;
// The most a frame adds around its chunk: an array32 header, three int32s and a bin32 header.
const MAX_FRAME_HEAD = 5 + 3 * 5 + 5;

export interface TransportFrame {
  messageId: number;
  chunkIndex: number;
  chunkCount: number;
  payload: Uint8Array;
}

function unsigned(value: number): number[] {
  if (value <= 0x7f) return [value];
  if (value <= 0xffff) return [0xcd, value >>> 8, value & 0xff];
  return [0xce, (value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

function binHeader(length: number): number[] {
  if (length <= 0xff) return [0xc4, length];
  if (length <= 0xffff) return [0xc5, length >>> 8, length & 0xff];
  return [0xc6, (length >>> 24) & 0xff, (length >>> 16) & 0xff, (length >>> 8) & 0xff, length & 0xff];
}

/** A writer of one-chunk frames whose ids count up from `firstId`. */
export function createFrameWriter(firstId = 1): (payload: Uint8Array) => Uint8Array {
  let next = firstId;
  return (payload) => {
    const head = [0x94, ...unsigned(next++), 0x00, 0x01, ...binHeader(payload.length)];
    const frame = new Uint8Array(head.length + payload.length);
    frame.set(head);
    frame.set(payload, head.length);
    return frame;
  };
}

/** The page's frame writer: its id counter lives as long as the page. */
export const encodeTransportFrame = createFrameWriter();

const hex = (byte: number) => byte.toString(16);

export function decodeTransportFrame(bytes: Uint8Array): TransportFrame {
  let pos = 0;
  const byte = () => {
    if (pos >= bytes.length) throw new Error(FRAME_ENDS_EARLY);
    return bytes[pos++];
  };
  const uint = (size: number) => {
    if (pos + size > bytes.length) throw new Error(FRAME_ENDS_EARLY);
    let value = 0;
    for (let i = 0; i < size; i++) value = value * 256 + bytes[pos++];
    return value;
  };
  const signed = (size: number) => {
    const value = uint(size);
    const half = 2 ** (size * 8 - 1);
    return value >= half ? value - 2 * half : value;
  };
  const int = () => {
    const b = byte();
    if (b <= 0x7f) return b;
    if (b >= 0xe0) return b - 256;
    switch (b) {
      case 0xcc:
        return uint(1);
      case 0xcd:
        return uint(2);
      case 0xce:
        return uint(4);
      case 0xd0:
        return signed(1);
      case 0xd1:
        return signed(2);
      case 0xd2:
        return signed(4);
    }
    throw new Error(expectedInt(hex(b)));
  };

  const first = byte();
  let length: number;
  if (first >= 0x90 && first <= 0x9f) length = first & 0x0f;
  else if (first === 0xdc) length = uint(2);
  else if (first === 0xdd) length = uint(4);
  else throw new Error(expectedArrayHeader(hex(first)));
  if (length !== 4) throw new Error(expectedFourElements(length));

  const messageId = int();
  const chunkIndex = int();
  const chunkCount = int();
  const tag = byte();
  const size = tag === 0xc4 ? uint(1) : tag === 0xc5 ? uint(2) : tag === 0xc6 ? uint(4) : -1;
  if (size < 0) throw new Error(expectedBin(hex(tag)));
  if (pos + size > bytes.length) throw new Error(payloadPastEnd(size, bytes.length - pos));
  return { messageId, chunkIndex, chunkCount, payload: bytes.subarray(pos, pos + size) };
}

/**
 * Joins the chunks of one message at a time; a message of another id drops the partial one.
 * What it holds stays bounded whatever a peer sends: payloads are copied out of their frames,
 * the frames count whole against the limit, and a message may not declare more chunks than a
 * message within the limit needs.
 */
export class TransportFrameAssembler {
  private pendingId: number | null = null;
  private pendingCount = 0;
  private nextChunk = 0;
  private chunks: Uint8Array[] = [];
  private held = 0;
  private readonly maxChunks: number;
  private readonly maxHeld: number;

  constructor(
    private readonly limit = MAX_MESSAGE_BYTES,
    chunkBytes = MAX_CHUNK_BYTES,
  ) {
    // Senders fill every chunk but the last, so more chunks than this cannot stay within the limit.
    this.maxChunks = Math.max(1, Math.ceil(limit / chunkBytes));
    this.maxHeld = limit + this.maxChunks * MAX_FRAME_HEAD;
  }

  /** The bytes of one complete envelope, or null while a message is still partial. */
  feed(bytes: Uint8Array): Uint8Array | null {
    const frame = decodeTransportFrame(bytes);
    const after = bytes.byteOffset + bytes.length - (frame.payload.byteOffset + frame.payload.length);
    if (after > 0) this.refuse(bytesAfterPayload(after));
    if (frame.chunkCount === 1) {
      this.reset();
      if (frame.payload.length > this.limit) this.refuse(messageTooLarge(this.limit));
      return frame.payload;
    }
    if (this.pendingId === null || frame.messageId !== this.pendingId) {
      this.reset();
      if (frame.chunkCount > this.maxChunks) this.refuse(tooManyChunks(frame.chunkCount, this.maxChunks));
      this.pendingId = frame.messageId;
      this.pendingCount = frame.chunkCount;
    }
    if (frame.chunkIndex !== this.nextChunk) {
      console.warn(chunkOutOfOrder(this.nextChunk, frame.chunkIndex, frame.messageId));
      this.reset();
      return null;
    }
    this.held += bytes.length;
    if (this.held > this.maxHeld) this.refuse(messageTooLarge(this.limit));
    // A copy: a view would keep the whole socket message alive.
    this.chunks.push(frame.payload.slice());
    this.nextChunk += 1;
    if (this.nextChunk < this.pendingCount) return null;
    const size = this.chunks.reduce((sum, chunk) => sum + chunk.length, 0);
    if (size > this.limit) this.refuse(messageTooLarge(this.limit));
    const message = new Uint8Array(size);
    let offset = 0;
    for (const chunk of this.chunks) {
      message.set(chunk, offset);
      offset += chunk.length;
    }
    this.reset();
    return message;
  }

  reset(): void {
    this.pendingId = null;
    this.pendingCount = 0;
    this.nextChunk = 0;
    this.chunks = [];
    this.held = 0;
  }

  private refuse(text: string): never {
    this.reset();
    throw new Error(text);
  }
}
