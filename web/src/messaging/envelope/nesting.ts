// How deep an envelope may nest, checked on the raw bytes before anything is decoded: a peer
// could otherwise make the decoder build millions of nested arrays from a few megabytes.
import { nestedTooDeep } from "../texts";
import { MessageEnvelope, type FieldType, type RecordDef } from "./schema";

function recordDepth(def: RecordDef): number {
  return 1 + Math.max(0, ...def.fields.map((f) => typeDepth(f.type)));
}

function typeDepth(type: FieldType): number {
  switch (type.kind) {
    case "record":
      return recordDepth(type.record);
    case "union":
      // [key, member]: the pair, then the member's own array.
      return 1 + Math.max(0, ...[...type.union.members.values()].map(recordDepth));
    case "list":
    case "map":
      return 1 + typeDepth(type.of);
    default:
      return 0;
  }
}

// Other games' cards carry members the launcher never reads, so their depth is not in the
// tables; they get a few levels of room beyond the deepest path the tables describe.
const UNREAD_MEMBER_LEVELS = 8;

/** The deepest nesting of arrays and maps an envelope may have. */
export const MAX_ENVELOPE_NESTING = recordDepth(MessageEnvelope) + UNREAD_MEMBER_LEVELS;

/**
 * Throws when the first MessagePack value in `bytes` nests deeper than `limit`. Bytes it cannot
 * read end the walk quietly: the decoder reports those in its own words.
 */
export function checkNesting(bytes: Uint8Array, limit = MAX_ENVELOPE_NESTING): void {
  // Values still to come in each open array or map, outermost first.
  const open: number[] = [];
  let pos = 0;
  const uint = (size: number) => {
    let value = 0;
    for (let i = 0; i < size; i++) value = value * 256 + (bytes[pos + i] ?? 0);
    pos += size;
    return value;
  };
  while (pos < bytes.length) {
    const b = bytes[pos++];
    let items = -1;
    if (b >= 0x80 && b <= 0x8f) items = 2 * (b & 0x0f);
    else if (b >= 0x90 && b <= 0x9f) items = b & 0x0f;
    else if (b === 0xdc) items = uint(2);
    else if (b === 0xdd) items = uint(4);
    else if (b === 0xde) items = 2 * uint(2);
    else if (b === 0xdf) items = 2 * uint(4);
    else if (b >= 0xa0 && b <= 0xbf) pos += b & 0x1f;
    else if (b === 0xc4 || b === 0xd9) pos += uint(1);
    else if (b === 0xc5 || b === 0xda) pos += uint(2);
    else if (b === 0xc6 || b === 0xdb) pos += uint(4);
    else if (b === 0xc7) pos += 1 + uint(1);
    else if (b === 0xc8) pos += 1 + uint(2);
    else if (b === 0xc9) pos += 1 + uint(4);
    else if (b >= 0xcc && b <= 0xd3) pos += 2 ** ((b - 0xcc) & 3);
    else if (b === 0xca) pos += 4;
    else if (b === 0xcb) pos += 8;
    else if (b >= 0xd4 && b <= 0xd8) pos += 1 + 2 ** (b - 0xd4);
    else if (b === 0xc1) return;
    if (items >= 0) {
      if (open.length + 1 > limit) throw new Error(nestedTooDeep(limit));
      if (items > 0) {
        open.push(items);
        continue;
      }
    }
    // One value done: close every container it was the last value of.
    while (open.length > 0 && --open[open.length - 1] === 0) open.pop();
    if (open.length === 0) return;
  }
}
