import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { createFrameWriter, decodeTransportFrame, MAX_MESSAGE_BYTES, TransportFrameAssembler } from "../src/messaging/frames";

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(" ");
const bytes = (text: string) => Uint8Array.from(text.split(" ").filter(Boolean), (h) => parseInt(h, 16));
const filled = (length: number, value = 0xab) => new Uint8Array(length).fill(value);

/** A frame as a peer writes it: array of 4, three positive fixints, a bin8 payload. */
const frame = (id: number, index: number, count: number, payload: number[]) =>
  Uint8Array.of(0x94, id, index, count, 0xc4, payload.length, ...payload);

describe("frame writer", () => {
  it("writes one-chunk frames whose ids count from 1, in the shortest integer forms", () => {
    const write = createFrameWriter();
    expect(hex(write(bytes("c0")))).toBe("94 01 00 01 c4 01 c0");
    for (let i = 2; i < 128; i++) write(new Uint8Array());
    expect(hex(write(new Uint8Array()))).toBe("94 cd 00 80 00 01 c4 00");
    expect(hex(createFrameWriter(65536)(new Uint8Array()))).toBe("94 ce 00 01 00 00 00 01 c4 00");
  });

  it.each([
    [255, "c4 ff"],
    [256, "c5 01 00"],
    [65535, "c5 ff ff"],
    [65536, "c6 00 01 00 00"],
  ])("writes a %i-byte payload with the bin header %s", (length, header) => {
    const out = createFrameWriter()(filled(length));
    expect(hex(out.subarray(4, 4 + header.split(" ").length))).toBe(header);
    expect(out.length).toBe(4 + header.split(" ").length + length);
  });
});

describe("frame reader", () => {
  it.each([
    ["fixints", "94 07 00 01 c4 02 aa bb", { messageId: 7, chunkIndex: 0, chunkCount: 1, payload: [0xaa, 0xbb] }],
    ["array16, every integer form and a bin16", "dc 00 04 cc c8 d0 ff d1 ff 00 c5 00 01 01", { messageId: 200, chunkIndex: -1, chunkCount: -256, payload: [1] }],
    ["array32, uint16, uint32, int32 and trailing bytes", "dd 00 00 00 04 cd 01 00 ce 00 01 00 00 d2 ff ff ff fe c6 00 00 00 00 ff ff", { messageId: 256, chunkIndex: 65536, chunkCount: -2, payload: [] }],
    ["negative fixint", "94 e0 ff 01 c4 00", { messageId: -32, chunkIndex: -1, chunkCount: 1, payload: [] }],
  ])("reads %s", (_, input, want) => {
    const got = decodeTransportFrame(bytes(input));
    expect({ ...got, payload: Array.from(got.payload) }).toEqual(want);
  });

  it.each([
    ["a map header", "84 01 00 01 c4 00", "Expected msgpack array header, got 0x84"],
    ["a 3-element array", "93 01 00 01", "Invalid transport frame: expected 4-element array, got 3"],
    ["an int64 message id", "94 d3 00 00 00 00 00 00 00 01 00 01 c4 00", "Expected msgpack int, got 0xd3"],
    ["a uint64 chunk count", "94 01 00 cf 00 00 00 00 00 00 00 01 c4 00", "Expected msgpack int, got 0xcf"],
    ["a string payload", "94 01 00 01 a1 41", "Expected msgpack bin, got 0xa1"],
    ["a nil payload", "94 01 00 01 c0", "Expected msgpack bin, got 0xc0"],
    ["a header that stops short", "94 cd 01", "Invalid transport frame: it ends before its header does."],
    ["an empty message", "", "Invalid transport frame: it ends before its header does."],
    ["a payload declared past the end", "94 01 00 01 c5 10 00 aa", "Invalid transport frame: payload of 4096 bytes declared, 1 bytes present."],
  ])("refuses %s", (_, input, error) => {
    expect(() => decodeTransportFrame(bytes(input))).toThrow(error);
  });
});

describe("reassembly", () => {
  let warn: MockInstance<Console["warn"]>;
  beforeEach(() => {
    warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => warn.mockRestore());

  type Step = [frame: Uint8Array, delivered: number[] | null];
  it.each<[string, Step[], string[]]>([
    ["a one-chunk frame, whatever its index", [[frame(1, 3, 1, [9]), [9]]], []],
    ["chunks in order", [[frame(2, 0, 3, [1]), null], [frame(2, 1, 3, [2]), null], [frame(2, 2, 3, [3]), [1, 2, 3]]], []],
    ["another message id drops the partial one quietly", [[frame(7, 0, 4, [1]), null], [frame(7, 1, 4, [2]), null], [frame(8, 0, 2, [3]), null], [frame(8, 1, 2, [4]), [3, 4]]], []],
    ["a one-chunk frame drops the partial one", [[frame(5, 0, 2, [1]), null], [frame(6, 0, 1, [2]), [2]], [frame(5, 1, 2, [3]), null]],
      ["[transport] expected chunk 0, got 1 for message 5"]],
    ["a skipped chunk costs the message, and the next one too", [[frame(3, 0, 3, [1]), null], [frame(3, 2, 3, [3]), null], [frame(3, 1, 3, [2]), null]],
      ["[transport] expected chunk 1, got 2 for message 3", "[transport] expected chunk 0, got 1 for message 3"]],
    ["a chunk count of 0 at index 0", [[frame(4, 0, 0, [5]), [5]]], []],
    ["a negative chunk count at index 0", [[Uint8Array.of(0x94, 0x04, 0x00, 0xff, 0xc4, 0x01, 0x06), [6]]], []],
  ])("%s", (_, steps, warnings) => {
    const assembler = new TransportFrameAssembler();
    for (const [input, delivered] of steps) {
      const out = assembler.feed(input);
      expect(out === null ? null : Array.from(out)).toEqual(delivered);
    }
    expect(warn.mock.calls.map((c) => c[0])).toEqual(warnings);
  });

  it("refuses a message past the size bound and starts clean afterwards", () => {
    const assembler = new TransportFrameAssembler(4, 2);
    expect(assembler.feed(frame(1, 0, 2, [1, 2, 3]))).toBeNull();
    expect(() => assembler.feed(frame(1, 1, 2, [4, 5]))).toThrow("Transport message exceeds 4 bytes.");
    expect(() => assembler.feed(frame(2, 0, 1, [1, 2, 3, 4, 5]))).toThrow("Transport message exceeds 4 bytes.");
    expect(Array.from(assembler.feed(frame(3, 0, 1, [1, 2, 3, 4])) ?? [])).toEqual([1, 2, 3, 4]);
  });

  it("holds at most 4194304 bytes by default: 69 full chunks of 61440 bytes do not fit", () => {
    const assembler = new TransportFrameAssembler();
    const write = (index: number) => {
      const out = filled(7 + 61440);
      out.set([0x94, 0x09, index, 69, 0xc5, 0xf0, 0x00]);
      return out;
    };
    for (let i = 0; i < 68; i++) expect(assembler.feed(write(i))).toBeNull();
    expect(() => assembler.feed(write(68))).toThrow("Transport message exceeds 4194304 bytes.");
  });

  it("copies a chunk out of its frame: the frame may be reused at once", () => {
    const assembler = new TransportFrameAssembler();
    const first = frame(2, 0, 2, [1, 2]);
    expect(assembler.feed(first)).toBeNull();
    first.fill(0);
    expect(Array.from(assembler.feed(frame(2, 1, 2, [3])) ?? [])).toEqual([1, 2, 3]);
  });

  it.each([
    ["bytes after a one-chunk payload", Uint8Array.of(0x94, 0x01, 0x00, 0x01, 0xc4, 0x01, 0x09, 0x00, 0x00), "Invalid transport frame: 2 bytes after the payload."],
    ["bytes after a chunk's payload", Uint8Array.of(0x94, 0x01, 0x00, 0x02, 0xc4, 0x01, 0x09, 0x00), "Invalid transport frame: 1 bytes after the payload."],
    ["more chunks than a message within the limit needs", frame(1, 0, 70, [1]), "Invalid transport frame: 70 chunks declared, a message holds at most 69."],
  ])("refuses %s", (_, input, error) => {
    const assembler = new TransportFrameAssembler();
    expect(() => assembler.feed(input)).toThrow(error);
    expect(assembler.feed(frame(1, 0, 69, [1]))).toBeNull();
  });

  // Every buffer the assembler's fields reach, each counted once: the memory it keeps alive.
  const heldBytes = (root: object) => {
    const buffers = new Set<ArrayBufferLike>();
    const seen = new Set<object>();
    const visit = (v: unknown) => {
      if (v === null || typeof v !== "object" || seen.has(v)) return;
      seen.add(v);
      if (ArrayBuffer.isView(v)) buffers.add(v.buffer);
      else if (v instanceof ArrayBuffer) buffers.add(v);
      else Object.values(v).forEach(visit);
    };
    visit(root);
    return [...buffers].reduce((sum, b) => sum + b.byteLength, 0);
  };
  const padded = (index: number) => {
    const out = new Uint8Array(65536);
    out.set([0x94, 0x01, index, 69, 0xc4, 0x01, 0x2a]);
    return out;
  };
  const countedForever = (index: number) =>
    Uint8Array.of(0x94, 0x01, 0xcd, index >>> 8, index & 0xff, 0xce, 0x7f, 0xff, 0xff, 0xff, 0xc4, 0x00);

  it.each<[string, Uint8Array[], number]>([
    ["68 frames of 64 KiB that each declare a 1-byte payload", Array.from({ length: 68 }, (_, i) => padded(i)), MAX_MESSAGE_BYTES],
    ["a flood of empty chunks of a message of 2^31-1 chunks", Array.from({ length: 1000 }, (_, i) => countedForever(i)), 1024],
  ])("%s: what the assembler holds stays within its limit", (_, frames, limit) => {
    const assembler = new TransportFrameAssembler(limit);
    for (const input of frames) {
      try {
        assembler.feed(input);
      } catch {
        // Refusing the frame is the way to stay within the limit.
      }
      expect(heldBytes(assembler)).toBeLessThanOrEqual(limit);
    }
  });
});
