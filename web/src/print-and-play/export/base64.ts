// Standard base64 with padding, built in slices so a large PDF never meets the engine's limit
// on function arguments.
const SLICE = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += SLICE) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]));
  }
  return btoa(parts.join(""));
}

const CODES = Uint8Array.from("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", (ch) => ch.charCodeAt(0));
const PAD = 0x3d;

/**
 * The same as bytes of ASCII, for pieces that are one run of bytes: written straight into one
 * buffer, which a worker can hand over without copying, where text would be copied at every
 * thread it passes.
 */
export function base64Bytes(parts: readonly Uint8Array[]): Uint8Array {
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(Math.ceil(total / 3) * 4);
  let o = 0;
  let carry = 0;
  let held = 0;
  const put = (v: number) => {
    out[o] = CODES[v >>> 18];
    out[o + 1] = CODES[(v >>> 12) & 63];
    out[o + 2] = CODES[(v >>> 6) & 63];
    out[o + 3] = CODES[v & 63];
    o += 4;
  };
  for (const p of parts) {
    let i = 0;
    // Bytes left over from the part before complete their group first.
    for (; held > 0 && i < p.length; i++) {
      carry = (carry << 8) | p[i];
      if (++held === 3) {
        put(carry);
        held = carry = 0;
      }
    }
    for (; i + 3 <= p.length; i += 3) put((p[i] << 16) | (p[i + 1] << 8) | p[i + 2]);
    for (; i < p.length; i++, held++) carry = (carry << 8) | p[i];
  }
  if (held > 0) {
    put(carry << (held === 1 ? 16 : 8));
    out[o - 1] = PAD;
    if (held === 1) out[o - 2] = PAD;
  }
  return out;
}

/** Base64 text, or its ASCII bytes as base64Bytes made them. */
export type Base64 = string | Uint8Array;

const ascii = new TextDecoder("latin1");
/** Characters [from, to) of either form, as text. */
export function base64Slice(base64: Base64, from: number, to: number): string {
  return typeof base64 === "string" ? base64.slice(from, to) : ascii.decode(base64.subarray(from, to));
}
