// US-letter sheets at 300 pixels per inch: nine cards in a 3 by 3 grid with cut lines over them.
import { context2d, type CardCanvas, type Context2D } from "../render/cardCanvas";
import { NO_PAGE_CONTEXT, PAGE_ENCODE_FAILED } from "../texts";
import { openRgbPng, type PngWriter } from "./pagePng";

export const PAGE = { width: 2550, height: 3300 };
export const GRID = { columns: 3, rows: 3 };
export const CELL = { width: Math.round(832 * 0.95), height: Math.round(1120 * 0.95) };
const MARGIN = 80;
export const GRID_LEFT = Math.max(MARGIN, Math.floor((PAGE.width - GRID.columns * CELL.width) / 2));
export const GRID_TOP = Math.max(MARGIN, Math.floor((PAGE.height - GRID.rows * CELL.height) / 2));
export const CARDS_PER_PAGE = GRID.columns * GRID.rows;

/**
 * The page is drawn one row of cards at a time, on a canvas a third of the page's height: from
 * the top to the first row's bottom edge, then one row each, the last down to the bottom. Each
 * band holds its cards whole and everything is moved by whole pixels only, so the page looks as
 * if drawn on one canvas (the rasterizer's rounding leaves a few edge pixels a few levels off).
 */
export const BANDS = Array.from({ length: GRID.rows }, (_, r) => ({
  top: r === 0 ? 0 : GRID_TOP + r * CELL.height,
  bottom: r === GRID.rows - 1 ? PAGE.height : GRID_TOP + (r + 1) * CELL.height,
}));
const BAND_HEIGHT = Math.max(...BANDS.map((b) => b.bottom - b.top));
export const BAND = { width: PAGE.width, height: BAND_HEIGHT };
// Rows read back at a time.
const STRIP = 64;

// Opaque, so the encoder writes RGB rows that the PDF can take as they are; kept in memory, as
// its pixels are read back, which a canvas on the graphics stack would copy out at great cost.
export const SHEET_CONTEXT: CanvasRenderingContext2DSettings = { alpha: false, willReadFrequently: true };

export interface SheetEnv<C extends CardCanvas = HTMLCanvasElement> {
  createCanvas: (width: number, height: number) => C;
  /** Where the page's rows go, top to bottom. */
  openPng: (width: number, height: number) => PngWriter;
  /**
   * A band canvas kept from sheet to sheet (BAND.width by BAND.height), where one thread draws
   * sheet after sheet: a new one each sheet left freed blocks of its size behind in the
   * allocator, and every band is painted over whole before it is read.
   */
  band?: C;
  /** Takes a card's bitmap once it is in its cell; without it, the bitmap is freed. */
  release?: (card: C) => void;
}

/** The page's PNG encoder; it gives nothing where the web view cannot compress. */
export function openPagePng(width: number, height: number): PngWriter {
  if (typeof CompressionStream === "function") return openRgbPng(width, height);
  return { write: async () => {}, close: async () => null };
}

function drawCutLines(ctx: Context2D): void {
  // A dark hairline over a light halo shows on white paper and on dark card art alike.
  for (const [style, width] of [["rgba(255, 255, 255, 0.95)", 2], ["rgba(0, 0, 0, 0.95)", 1]] as const) {
    ctx.strokeStyle = style;
    ctx.lineWidth = width;
    for (let c = 0; c <= GRID.columns; c++) {
      const x = GRID_LEFT + c * CELL.width;
      ctx.beginPath();
      ctx.moveTo(x, 0);
      ctx.lineTo(x, PAGE.height);
      ctx.stroke();
    }
    for (let r = 0; r <= GRID.rows; r++) {
      const y = GRID_TOP + r * CELL.height;
      ctx.beginPath();
      ctx.moveTo(0, y);
      ctx.lineTo(PAGE.width, y);
      ctx.stroke();
    }
  }
}

/**
 * One sheet as PNG. Each card is drawn when its turn comes and released once it is in its cell,
 * so a card bitmap or two and one band of the page exist at a time; cells are filled row by row. The
 * band canvas is made after the first card, so a card that cannot be drawn fails before the page
 * would.
 */
export async function composeSheet<C extends CardCanvas>(cards: readonly (() => Promise<C>)[], env: SheetEnv<C>): Promise<Uint8Array> {
  const drawn = cards.slice(0, CARDS_PER_PAGE);
  let first: C | undefined = drawn.length > 0 ? await drawn[0]() : undefined;
  // A card may hand back the bitmap of the one before it (copies of one card): a bitmap is
  // released once the next card is another.
  let held: C | undefined;
  const release = (card: C | undefined) => {
    if (!card) return;
    if (env.release) env.release(card);
    else card.width = card.height = 0;
  };
  const band = env.band ?? env.createCanvas(BAND.width, BAND.height);
  try {
    const ctx = context2d(band, NO_PAGE_CONTEXT, SHEET_CONTEXT);
    const png = env.openPng(PAGE.width, PAGE.height);
    for (const [r, { top, bottom }] of BANDS.entries()) {
      ctx.setTransform(1, 0, 0, 1, 0, -top);
      ctx.fillStyle = "#ffffff";
      ctx.fillRect(0, top, PAGE.width, bottom - top);
      for (let i = r * GRID.columns; i < Math.min(drawn.length, (r + 1) * GRID.columns); i++) {
        const card = i === 0 && first ? first : await drawn[i]();
        first = undefined;
        if (card !== held) release(held);
        held = card;
        const x = GRID_LEFT + (i % GRID.columns) * CELL.width;
        const y = GRID_TOP + Math.floor(i / GRID.columns) * CELL.height;
        ctx.drawImage(card, x, y, CELL.width, CELL.height);
      }
      drawCutLines(ctx);
      for (let y = top; y < bottom; y += STRIP) {
        const rows = Math.min(STRIP, bottom - y);
        await png.write(ctx.getImageData(0, y - top, PAGE.width, rows).data, rows);
      }
    }
    const bytes = await png.close();
    if (!bytes) throw new Error(PAGE_ENCODE_FAILED);
    return bytes;
  } finally {
    release(first);
    release(held);
    if (band !== env.band) band.width = band.height = 0;
  }
}

/** One PNG per sheet of nine, encoded one after another so only one page band exists at a time. */
export async function composeSheetPages<C extends CardCanvas>(cards: C[], env: SheetEnv<C>): Promise<Uint8Array[]> {
  const pages: Uint8Array[] = [];
  for (let first = 0; first < cards.length; first += CARDS_PER_PAGE) {
    pages.push(await composeSheet(cards.slice(first, first + CARDS_PER_PAGE).map((card) => async () => card), env));
  }
  return pages;
}
