// Stand-in art that carries its game's name: text set in Plus Jakarta Sans (outlines read with
// opentype.js), filled with 4x4 supersampling and written as a lossless WebP of 16 colours, the
// background and 15 steps towards the text colour.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import opentype from "opentype.js";

const require = createRequire(import.meta.url);
const faces = dirname(require.resolve("@fontsource/plus-jakarta-sans/package.json"));
const font = (weight) => {
  const bytes = readFileSync(join(faces, "files", `plus-jakarta-sans-latin-${weight}-normal.woff`));
  return opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
};
const BOLD = font(800);
const REGULAR = font(600);
const SS = 4;

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
};

/** Glyph outlines of `text`, kerned, as polygons; and the advance. Glyph by glyph, so opentype's
 * shaping (which stumbles over this face's contextual tables) never runs. */
function outline(face, text, size, x0, y0) {
  const glyphs = [...text].map((c) => face.charToGlyph(c));
  const scale = size / face.unitsPerEm;
  const polygons = [];
  let x = x0;
  glyphs.forEach((g, i) => {
    let poly = null;
    let at = [0, 0];
    for (const c of g.getPath(x, y0, size).commands) {
      if (c.type === "M") {
        poly = [[c.x, c.y]];
        polygons.push(poly);
        at = [c.x, c.y];
      } else if (c.type === "L") {
        poly.push([c.x, c.y]);
        at = [c.x, c.y];
      } else if (c.type === "Q" || c.type === "C") {
        for (let k = 1; k <= 8; k++) {
          const t = k / 8;
          const u = 1 - t;
          const p =
            c.type === "Q"
              ? [u * u * at[0] + 2 * u * t * c.x1 + t * t * c.x, u * u * at[1] + 2 * u * t * c.y1 + t * t * c.y]
              : [
                  u * u * u * at[0] + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x,
                  u * u * u * at[1] + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y,
                ];
          poly.push(p);
        }
        at = [c.x, c.y];
      }
    }
    x += g.advanceWidth * scale + (i + 1 < glyphs.length ? face.getKerningValue(g, glyphs[i + 1]) * scale : 0);
  });
  return { polygons, advance: x - x0 };
}

const measure = (face, text, size) => outline(face, text, size, 0, 0).advance;

/** Coverage 0..15 per pixel of the polygons, filled by the non-zero rule. */
function coverage(width, height, polygons) {
  const sums = new Uint16Array(width * height);
  const edges = [];
  for (const poly of polygons) {
    for (let i = 0; i < poly.length; i++) {
      const [ax, ay] = poly[i];
      const [bx, by] = poly[(i + 1) % poly.length];
      if (ay !== by) edges.push([ax * SS, ay * SS, bx * SS, by * SS]);
    }
  }
  for (let sy = 0; sy < height * SS; sy++) {
    const y = sy + 0.5;
    const hits = [];
    for (const [ax, ay, bx, by] of edges) {
      if (ay <= y === by <= y) continue;
      hits.push([ax + ((y - ay) * (bx - ax)) / (by - ay), by > ay ? 1 : -1]);
    }
    hits.sort((a, b) => a[0] - b[0]);
    let winding = 0;
    for (let k = 0; k + 1 < hits.length; k++) {
      winding += hits[k][1];
      if (winding === 0) continue;
      const from = Math.max(0, Math.round(hits[k][0]));
      const to = Math.min(width * SS, Math.round(hits[k + 1][0]));
      const row = Math.floor(sy / SS) * width;
      for (let sx = from; sx < to; sx++) sums[row + Math.floor(sx / SS)]++;
    }
  }
  return Uint8Array.from(sums, (n) => Math.round((n * 15) / (SS * SS)));
}

/** Writes bits least significant first, as VP8L reads them. */
class Bits {
  bytes = [];
  acc = 0;
  used = 0;
  put(value, count) {
    for (let i = 0; i < count; i++) {
      this.acc |= ((value >> i) & 1) << this.used;
      if (++this.used === 8) {
        this.bytes.push(this.acc);
        this.acc = 0;
        this.used = 0;
      }
    }
  }
  /** A prefix code's word goes out first bit first. */
  code(value, length) {
    for (let i = length - 1; i >= 0; i--) this.put((value >> i) & 1, 1);
  }
  done() {
    if (this.used > 0) this.bytes.push(this.acc);
    return Buffer.from(this.bytes);
  }
}

const ORDER = [17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15];

/** A prefix code giving each of the first 256 symbols 8 bits (so symbol s is written as s). */
function flatCode(bits, alphabet) {
  bits.put(0, 1); // normal code
  // Code lengths 0 and 8 only, each one bit long: order positions up to 8's (the twelfth).
  const used = ORDER.indexOf(8) + 1;
  bits.put(used - 4, 4);
  for (let i = 0; i < used; i++) bits.put(ORDER[i] === 0 || ORDER[i] === 8 ? 1 : 0, 3);
  bits.put(0, 1); // every symbol's length follows
  for (let s = 0; s < alphabet; s++) bits.code(s < 256 ? 1 : 0, 1);
}

/** A prefix code of one symbol, which costs no bits per use. */
function oneSymbol(bits, symbol) {
  bits.put(1, 1);
  bits.put(0, 1);
  bits.put(1, 1);
  bits.put(symbol, 8);
}

/** Lossless WebP of an image of at most 16 colours: a colour table and two pixels a byte. */
function webpIndexed(width, height, palette, indices) {
  const bits = new Bits();
  bits.put(0x2f, 8);
  bits.put(width - 1, 14);
  bits.put(height - 1, 14);
  bits.put(0, 1); // no alpha
  bits.put(0, 3);
  bits.put(1, 1); // a transform: colour indexing
  bits.put(3, 2);
  bits.put(palette.length - 1, 8);
  // The colour table, an image of its own, each entry the difference from the one before.
  bits.put(0, 1); // no colour cache
  flatCode(bits, 280);
  for (let i = 0; i < 3; i++) flatCode(bits, 256);
  oneSymbol(bits, 0);
  palette.forEach(([r, g, b], i) => {
    const [pr, pg, pb] = i > 0 ? palette[i - 1] : [0, 0, 0];
    const a = i > 0 ? 0 : 255;
    bits.code((g - pg) & 0xff, 8);
    bits.code((r - pr) & 0xff, 8);
    bits.code((b - pb) & 0xff, 8);
    bits.code(a, 8);
  });
  bits.put(0, 1); // no more transforms
  bits.put(0, 1); // no colour cache
  bits.put(0, 1); // no meta prefix codes
  flatCode(bits, 280);
  oneSymbol(bits, 0);
  oneSymbol(bits, 0);
  oneSymbol(bits, 255);
  oneSymbol(bits, 0);
  const packed = Math.ceil(width / 2);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < packed; x++) {
      const lo = indices[y * width + 2 * x];
      const hi = 2 * x + 1 < width ? indices[y * width + 2 * x + 1] : 0;
      bits.code(lo | (hi << 4), 8);
    }
  }
  return webpFile(bits.done());
}

/** The RIFF container around a lossless (VP8L) bitstream. */
export function webpFile(data) {
  const pad = data.length % 2 ? Buffer.alloc(1) : Buffer.alloc(0);
  const head = Buffer.alloc(20);
  head.write("RIFF", 0, "ascii");
  head.writeUInt32LE(4 + 8 + data.length + pad.length, 4);
  head.write("WEBPVP8L", 8, "ascii");
  head.writeUInt32LE(data.length, 16);
  return Buffer.concat([head, data, pad]);
}

/**
 * A library pill: `title` in bold, and `subtitle` under it when given, centred on `colour`. The
 * tile crops the pill's sides (it is narrower than 4:1) and may lay a caption over its foot, so
 * the text keeps to the middle two thirds and the upper part.
 */
export function namedPill(width, height, colour, title, subtitle = "", ink = "#ffffff") {
  const room = width * 0.68;
  let size = Math.round(height * (subtitle ? 0.28 : 0.34));
  while (size > 8 && measure(BOLD, title, size) > room) size--;
  const small = Math.round(size * 0.56);
  const block = subtitle ? size + small * 1.3 : size;
  const top = subtitle ? height * 0.16 : (height - block) / 2;
  const centred = (face, text, px) => (width - measure(face, text, px)) / 2;
  const polygons = outline(BOLD, title, size, centred(BOLD, title, size), top + size * 0.8).polygons;
  if (subtitle) {
    polygons.push(...outline(REGULAR, subtitle, small, centred(REGULAR, subtitle, small), top + size + small * 1.05).polygons);
  }
  const [bg, fg] = [rgb(colour), rgb(ink)];
  const palette = Array.from({ length: 16 }, (_, level) => bg.map((c, i) => Math.round(c + ((fg[i] - c) * level) / 15)));
  return webpIndexed(width, height, palette, coverage(width, height, polygons));
}
