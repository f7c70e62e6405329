#!/usr/bin/env node
// Writes the firm art the presentations name, as plain placeholders (the library pills with the
// name of what they stand for), plus the interface fonts under /fonts and the print-and-play
// card assets, into generated/ (Vite's public folder).
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { writeCardAssets } from "./make-card-assets.mjs";
import { namedPill, webpFile } from "./named-art.mjs";
import { encodePng } from "./png.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
// A build folder can ask for its own copy, so parallel builds never share one.
const out = process.env.QUILL_WEB_GENERATED || join(web, "generated");
const require = createRequire(import.meta.url);

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
}

/** RGB PNG with a left-to-right gradient between two colours. */
function png(width, height, from, to) {
  const [a, b] = [rgb(from), rgb(to)];
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) {
    const t = width > 1 ? x / (width - 1) : 0;
    for (let i = 0; i < 3; i++) row[1 + x * 3 + i] = Math.round(a[i] + (b[i] - a[i]) * t);
  }
  return encodePng(width, height, 2, Buffer.concat(Array.from({ length: height }, () => row)));
}

/** Lossless WebP of one colour: five one-symbol prefix codes, so pixels cost no bits. */
function webp(width, height, colour) {
  const [r, g, b] = rgb(colour);
  const bytes = [];
  let acc = 0;
  let used = 0;
  const put = (value, bits) => {
    for (let i = 0; i < bits; i++) {
      acc |= ((value >> i) & 1) << used;
      if (++used === 8) {
        bytes.push(acc);
        acc = 0;
        used = 0;
      }
    }
  };
  put(0x2f, 8);
  put(width - 1, 14);
  put(height - 1, 14);
  put(0, 1); // no alpha
  put(0, 3); // version
  put(0, 1); // no transform
  put(0, 1); // no colour cache
  put(0, 1); // no meta prefix codes
  for (const symbol of [g, r, b, 255]) {
    put(1, 1); // simple code
    put(0, 1); // one symbol
    put(1, 1); // eight-bit symbol
    put(symbol, 8);
  }
  put(1, 1); // distance code: simple, one one-bit symbol 0
  put(0, 1);
  put(0, 1);
  put(0, 1);
  if (used > 0) bytes.push(acc);
  return webpFile(Buffer.from(bytes));
}

const platformMark = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 32" width="96" height="32">
  <circle cx="16" cy="16" r="12" fill="none" stroke="#0f1729" stroke-width="5"/>
  <path d="M36 6h24v6h-9v16h-6V12h-9z M64 6h6v16h12v6H64z" fill="#0f1729"/>
</svg>
`;
const pageIcon = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">
  <rect width="64" height="64" rx="16" fill="#ff00e9"/>
  <circle cx="32" cy="30" r="14" fill="none" stroke="#fff" stroke-width="6"/>
  <path d="M38 38l10 12" stroke="#fff" stroke-width="6" stroke-linecap="round"/>
</svg>
`;

const files = new Map([
  ["quillmere/logo.png", () => png(512, 128, "#ff00e9", "#6c0063")],
  // The library pills carry the game's name; the development and internal clients share one.
  ["quillmere/pill-prod.webp", () => namedPill(640, 160, "#b0169f", "Quillmere Varnholt")],
  ["quillmere/pill-dev.webp", () => namedPill(640, 160, "#2a55c4", "Quillmere Varnholt", "Pre-production")],
  ["quillmere/splash.webp", () => webp(1920, 1080, "#0f1729")],
  ["quillmere/tellvox-logo.svg", () => platformMark],
  ["halcyrine/pill.webp", () => namedPill(640, 160, "#ff6d23", "Halcyrine", "", "#111312")],
  ["halcyrine/splash.webp", () => webp(1920, 1080, "#111312")],
  ["brenvik/pill.webp", () => namedPill(640, 160, "#9addf3", "Lumora", "", "#0c2a33")],
  ["brenvik/splash.webp", () => webp(1920, 1080, "#e9f6fa")],
  ["tellvox-a2.svg", () => platformMark],
  ["launcher-icon.svg", () => pageIcon],
]);
// The misspelt firm folder holds byte-identical copies.
for (const folder of ["tovrane", "tovraen"]) {
  files.set(`${folder}/logo.webp`, () => webp(512, 128, "#00f0ff"));
  files.set(`${folder}/pill.webp`, () => namedPill(640, 160, "#1a1a2e", "Fluxmoren Playtest"));
  files.set(`${folder}/splash.webp`, () => webp(1920, 1080, "#00000f"));
}

const fontsource = dirname(require.resolve("@fontsource/plus-jakarta-sans/package.json"));

rmSync(out, { recursive: true, force: true });
for (const [path, make] of files) {
  const target = join(out, path);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, make());
}
mkdirSync(join(out, "fonts"), { recursive: true });
for (const weight of [400, 600, 700, 800]) {
  copyFileSync(
    join(fontsource, "files", `plus-jakarta-sans-latin-${weight}-normal.woff2`),
    join(out, "fonts", `plus-jakarta-${weight}.woff2`),
  );
}
const cardImages = writeCardAssets(out);
console.log(`placeholders: ${files.size} images and 4 fonts, and ${cardImages} card images and 4 card fonts, in ${out}`);
