// The sheet as an RGB PNG. The web view's own encoder always writes RGBA, which the PDF can only
// take by decoding and compressing it again; written here as RGB, its compressed rows go into
// the PDF unchanged (see pdfStream.ts).

const crcTable = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(parts: Uint8Array[]): number {
  let c = 0xffffffff;
  for (const bytes of parts) for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  const name = Uint8Array.from(type, (ch) => ch.charCodeAt(0));
  out.set(name, 4);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32([name, data]));
  return out;
}

/**
 * Frees the memory behind bytes that nothing reads any more there and then, where the engine
 * can (their buffer is handed on to nothing), not at the thread's next collection: a sheet
 * leaves pieces of a megabyte or more behind, and a worker collects seldom. It is the whole
 * buffer that goes, so only for bytes whose buffer nothing else still reads.
 */
export function freeBytes(bytes: Uint8Array): void {
  const buffer = bytes.buffer as ArrayBuffer & { detached?: boolean; transfer?: (length: number) => ArrayBuffer };
  if (!buffer.detached) buffer.transfer?.(0);
}

export function joinBytes(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
}

/**
 * RGBA pixels as PNG rows of RGB, each filtered "Sub" (smooth art compresses better). With
 * `inPlace` the rows are written over the pixels they come from (each byte is read before it is
 * overwritten), so reading a sheet back leaves no second buffer of every row behind.
 */
export function rgbRows(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number, inPlace = false): Uint8Array {
  const stride = 1 + width * 3;
  const rows = inPlace ? new Uint8Array(rgba.buffer, rgba.byteOffset, stride * height) : new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    let o = y * stride;
    let i = y * width * 4;
    let r = 0;
    let g = 0;
    let b = 0;
    for (let x = 0; x < width; x++, i += 4) {
      const pr = rgba[i];
      const pg = rgba[i + 1];
      const pb = rgba[i + 2];
      if (x === 0) rows[o++] = 1;
      rows[o++] = pr - r;
      rows[o++] = pg - g;
      rows[o++] = pb - b;
      r = pr;
      g = pg;
      b = pb;
    }
  }
  return rows;
}

/** A zlib stream fed piece by piece; it ends in the pieces the compressor gave, in order. */
export interface DeflateStream {
  write: (bytes: Uint8Array) => Promise<void>;
  close: () => Promise<Uint8Array[]>;
}
export type OpenDeflate = () => DeflateStream;
export type Deflate = (bytes: Uint8Array) => Promise<Uint8Array>;

/**
 * zlib-wrapped deflate through the web view's own compressor, read while it is written. Its
 * pieces are kept as they come: gathered into one buffer as they were read, each was copied
 * once more and the whole once again at the end, dozens of allocations a sheet for the engine
 * to hand back and take again.
 */
export const openDeflate: OpenDeflate = () => {
  const compressor = new CompressionStream("deflate");
  const writer = compressor.writable.getWriter();
  const reader = compressor.readable.getReader();
  const out = (async () => {
    const parts: Uint8Array[] = [];
    for (let read = await reader.read(); !read.done; read = await reader.read()) parts.push(read.value);
    return parts;
  })();
  // Seen by close(); a failed write must not also surface as an unhandled rejection.
  out.catch(() => {});
  return {
    write: (bytes) => writer.write(bytes as Uint8Array<ArrayBuffer>),
    close: async () => {
      await writer.close();
      return out;
    },
  };
};

/** The same in one piece. */
export const deflate: Deflate = async (bytes) => {
  const stream = openDeflate();
  await stream.write(bytes);
  return joinBytes(await stream.close());
};

/** An RGB PNG written a few rows at a time from RGBA pixels, which it takes over. */
export interface PngWriter {
  write: (rgba: Uint8ClampedArray | Uint8Array, rows: number) => Promise<void>;
  /** The PNG; nothing when it could not be encoded. */
  close: () => Promise<Uint8Array | null>;
}

/** The same from rows already filtered (rgbRows), written in order. */
export interface RowsPng {
  write: (rows: Uint8Array) => Promise<void>;
  close: () => Promise<Uint8Array>;
}

export function openFilteredPng(width: number, height: number, open: OpenDeflate = openDeflate): RowsPng {
  const stream = open();
  return {
    write: (rows) => stream.write(rows),
    close: async () => {
      const header = new Uint8Array(13);
      const view = new DataView(header.buffer);
      view.setUint32(0, width);
      view.setUint32(4, height);
      header.set([8, 2, 0, 0, 0], 8);
      const parts = await stream.close();
      const data = joinBytes(parts);
      parts.forEach(freeBytes);
      const idat = chunk("IDAT", data);
      freeBytes(data);
      const png = joinBytes([Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), idat, chunk("IEND", new Uint8Array(0))]);
      freeBytes(idat);
      return png;
    },
  };
}

/**
 * Only the rows being written exist at once, not the sheet's 34 MB of RGBA and 25 MB of rows;
 * the rows are filtered over the pixels they come from.
 */
export function openRgbPng(width: number, height: number, open: OpenDeflate = openDeflate): PngWriter {
  const png = openFilteredPng(width, height, open);
  return { write: (rgba, rows) => png.write(rgbRows(rgba, width, rows, true)), close: png.close };
}

export async function encodeRgbPng(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number, compress: Deflate = deflate): Promise<Uint8Array> {
  const parts: Uint8Array[] = [];
  const png = openRgbPng(width, height, () => ({ write: async (bytes) => void parts.push(bytes), close: async () => [await compress(joinBytes(parts))] }));
  await png.write(rgba.slice(), height);
  return (await png.close())!;
}
