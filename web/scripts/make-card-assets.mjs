// Writes the print-and-play assets the card renderer names: stand-in frames, badges and marks
// at the sizes and places of the real art, the four card faces (Saira Condensed, turned from
// WOFF into TrueType) and the built-in text layouts. Run by make-placeholders.mjs.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { encodePng } from "./png.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(import.meta.url);
const W = 815;
const H = 1110;

const rgba = (hex, alpha = 255) => {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff, alpha];
};
const shade = (hex, f) => `#${rgba(hex).slice(0, 3).map((v) => Math.round(Math.min(255, v * f)).toString(16).padStart(2, "0")).join("")}`;

/**
 * A transparent picture with a few filled shapes, kept as palette indices: stand-in art has a
 * handful of colours, and a byte per pixel keeps writing a hundred of them quick.
 */
class Picture {
  constructor(width = W, height = H) {
    this.width = width;
    this.height = height;
    this.px = Buffer.alloc(width * height);
    this.palette = [[0, 0, 0, 0]];
  }
  index(colour) {
    const key = colour.join(",");
    let i = this.palette.findIndex((c) => c.join(",") === key);
    if (i < 0) i = this.palette.push(colour) - 1;
    return i;
  }
  /** Fills, row by row, the runs of pixels that `runs(y)` gives as [from, to) pairs. */
  fill(y0, y1, runs, colour) {
    const i = this.index(colour);
    for (let y = Math.max(0, Math.floor(y0)); y < Math.min(this.height, Math.ceil(y1)); y++) {
      for (const [a, b] of runs(y + 0.5)) {
        const from = Math.max(0, Math.round(a));
        const to = Math.min(this.width, Math.round(b));
        if (to > from) this.px.fill(i, y * this.width + from, y * this.width + to);
      }
    }
    return this;
  }
  rect(x0, y0, x1, y1, colour) {
    return this.fill(y0, y1, () => [[x0, x1]], colour);
  }
  ellipse(cx, cy, rx, ry, colour) {
    return this.fill(cy - ry, cy + ry, (y) => {
      const t = 1 - ((y - cy) / ry) ** 2;
      return t < 0 ? [] : [[cx - rx * Math.sqrt(t), cx + rx * Math.sqrt(t)]];
    }, colour);
  }
  polygon(points, colour) {
    const ys = points.map((p) => p[1]);
    return this.fill(Math.min(...ys), Math.max(...ys), (y) => {
      const xs = [];
      for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
        const [xi, yi] = points[i];
        const [xj, yj] = points[j];
        if (yi > y !== yj > y) xs.push(((xj - xi) * (y - yi)) / (yj - yi) + xi);
      }
      xs.sort((a, b) => a - b);
      const runs = [];
      for (let k = 0; k + 1 < xs.length; k += 2) runs.push([xs[k], xs[k + 1]]);
      return runs;
    }, colour);
  }
  /** An indexed-colour PNG whose transparency table gives each colour its alpha. */
  png() {
    const raw = Buffer.alloc((this.width + 1) * this.height);
    for (let y = 0; y < this.height; y++) this.px.copy(raw, y * (this.width + 1) + 1, y * this.width, (y + 1) * this.width);
    return encodePng(this.width, this.height, 3, raw, [
      ["PLTE", Buffer.from(this.palette.flatMap((c) => c.slice(0, 3)))],
      ["tRNS", Buffer.from(this.palette.map((c) => c[3]))],
    ]);
  }
}

const COLOURS = { Blue: "#2a64c8", Green: "#2f9a55", Red: "#c43c3c", Yellow: "#d8a326", Grey: "#7b8494" };
const RARITY_GEMS = {
  Common: "#9aa3ad",
  Uncommon: "#4cc38a",
  Rare: "#3d8bfd",
  Epic: "#a54cf0",
  Iconic: "#f0b83c",
  Secret: "#ff4f9a",
  "Starter Deck": "#5fd3e6",
  Unassigned: "#555c66",
};
const RARITIES = {
  Gear: ["Common", "Uncommon", "Rare", "Epic", "Unassigned"],
  Program: ["Common", "Uncommon", "Rare", "Epic", "Unassigned"],
  Legend: ["Rare", "Epic", "Iconic", "Secret", "Starter Deck", "Unassigned"],
  Unit: ["Common", "Uncommon", "Rare", "Epic", "Secret", "Starter Deck", "Unassigned"],
};
// The art window; the real frames differ a little from kind to kind.
const WINDOWS = { Unit: [82, 99, 728, 1007], Gear: [76, 99, 734, 1000], Program: [82, 106, 728, 1007], Legend: [82, 99, 728, 1007] };
const LEGEND_POWER_BOX = [[628, 952], [731, 952], [748, 970], [748, 1042], [734, 1052], [671, 1052], [628, 1019]];

function frame(kind, colour, rarity) {
  const base = COLOURS[colour];
  const [x0, y0, x1, y1] = WINDOWS[kind];
  const p = new Picture().rect(0, 0, W, H, rgba(shade(base, 0.55)));
  p.rect(14, 14, W - 14, H - 14, rgba(base));
  p.rect(x0 - 8, y0 - 8, x1 + 8, y1 + 8, rgba(shade(base, 0.4)));
  p.rect(x0, y0, x1, y1, [0, 0, 0, 0]);
  // The kind label's plate, top right where the label sits, and the rarity gem, bottom centre.
  p.rect(585, 68, 755, 108, rgba(shade(base, 1.6)));
  p.polygon([[407, 1022], [437, 1052], [407, 1082], [377, 1052]], rgba(RARITY_GEMS[rarity]));
  if (kind === "Legend") p.polygon(LEGEND_POWER_BOX, rgba(shade(base, 0.35)));
  return p.png();
}

const badge = (colour, draw) => draw(new Picture(), COLOURS[colour]).png();
const costBadge = (c) => badge(c, (p, base) => p.ellipse(117, 117, 74, 71, rgba(shade(base, 0.5))).ellipse(117, 117, 64, 61, rgba(shade(base, 1.3))));
const ramBadge = (c) => badge(c, (p, base) => p.ellipse(689.5, 148.5, 29.5, 27.5, rgba(shade(base, 0.5))).ellipse(689.5, 148.5, 24, 22, rgba(shade(base, 1.3))));
const zelnikMark = (c) =>
  badge(c, (p, base) => p.polygon([[121.5, 189], [156, 211], [121.5, 233], [87, 211]], rgba(shade(base, 1.5))));

/** WOFF 1.0 to TrueType: the same tables, inflated, behind an sfnt directory. */
function woffToTtf(woff) {
  if (woff.toString("ascii", 0, 4) !== "wOFF") throw new Error("not a WOFF file");
  const flavor = woff.readUInt32BE(4);
  const count = woff.readUInt16BE(12);
  const tables = [];
  for (let i = 0; i < count; i++) {
    const at = 44 + i * 20;
    const [offset, compLength, origLength] = [woff.readUInt32BE(at + 4), woff.readUInt32BE(at + 8), woff.readUInt32BE(at + 12)];
    const stored = woff.subarray(offset, offset + compLength);
    tables.push({ tag: woff.subarray(at, at + 4), checksum: woff.readUInt32BE(at + 16), data: compLength < origLength ? inflateSync(stored) : stored });
  }
  const entrySelector = Math.floor(Math.log2(count));
  const searchRange = 2 ** entrySelector * 16;
  const head = Buffer.alloc(12 + count * 16);
  head.writeUInt32BE(flavor, 0);
  head.writeUInt16BE(count, 4);
  head.writeUInt16BE(searchRange, 6);
  head.writeUInt16BE(entrySelector, 8);
  head.writeUInt16BE(count * 16 - searchRange, 10);
  const bodies = [];
  let offset = head.length;
  tables.forEach((t, i) => {
    const at = 12 + i * 16;
    t.tag.copy(head, at);
    head.writeUInt32BE(t.checksum, at + 4);
    head.writeUInt32BE(offset, at + 8);
    head.writeUInt32BE(t.data.length, at + 12);
    const padded = Buffer.alloc(Math.ceil(t.data.length / 4) * 4);
    t.data.copy(padded);
    bodies.push(padded);
    offset += padded.length;
  });
  return Buffer.concat([head, ...bodies]);
}

const FACES = { "blender-pro-book": 400, "blender-pro-medium": 500, "blender-pro-bold": 700, "blender-pro-heavy": 800 };

export function writeCardAssets(out) {
  const root = join(out, "print-and-play");
  const write = (path, bytes) => {
    const target = join(root, path);
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, bytes);
  };
  let images = 0;
  for (const [kind, rarities] of Object.entries(RARITIES))
    for (const colour of ["Blue", "Green", "Red", "Yellow"])
      for (const rarity of rarities) {
        write(`Assets/Frames/png/Frame_${kind}${colour}_${rarity}.png`, frame(kind, colour, rarity));
        images++;
      }
  write("Assets/Frames/png/Frame_UnitGrey_Common.png", frame("Unit", "Grey", "Common"));
  images++;
  for (const colour of Object.keys(COLOURS)) {
    write(`Assets/Cost/png/Cost_${colour}.png`, costBadge(colour));
    write(`Assets/Ram/png/Ram_${colour}.png`, ramBadge(colour));
    write(`Assets/Zelnik/png/Zelnik_${colour}.png`, zelnikMark(colour));
    images += 3;
  }
  write("Assets/Zelnik/png/Zelnik_None.png", new Picture().png());
  images++;
  const faces = dirname(require.resolve("@fontsource/saira-condensed/package.json"));
  for (const [file, weight] of Object.entries(FACES)) {
    write(`Assets/Fonts/${file}.ttf`, woffToTtf(readFileSync(join(faces, "files", `saira-condensed-latin-${weight}-normal.woff`))));
  }
  mkdirSync(join(root, "config"), { recursive: true });
  copyFileSync(join(web, "src/print-and-play/config/text-layouts.json"), join(root, "config/text-layouts.json"));
  return images;
}
