// US-letter sheets at 300 pixels per inch: nine cards in a 3 by 3 grid with cut lines over them.
import { context2d, type CardCanvas, type Context2D } from "../render/cardCanvas";
import { NO_PAGE_CONTEXT, PAGE_ENCODE_FAILED } from "../texts";
import { encodeRgbPngBands } from "./pagePng";

export const PAGE = { width: 2550, height: 3300 };
export const GRID = { columns: 3, rows: 3 };
export const CELL = { width: Math.round(832 * 0.95), height: Math.round(1120 * 0.95) };
const MARGIN = 80;
export const GRID_LEFT = Math.max(MARGIN, Math.floor((PAGE.width - GRID.columns * CELL.width) / 2));
export const GRID_TOP = Math.max(MARGIN, Math.floor((PAGE.height - GRID.rows * CELL.height) / 2));
export const CARDS_PER_PAGE = GRID.columns * GRID.rows;

// Opaque, so the encoder writes RGB rows that the PDF can take as they are; kept in memory, as
// its pixels are read back, which a canvas on the graphics stack would copy out at great cost.
export const SHEET_CONTEXT: CanvasRenderingContext2DSettings = { alpha: false, willReadFrequently: true };

export interface SheetEnv<C extends CardCanvas = HTMLCanvasElement> {
  createCanvas: (width: number, height: number) => C;
  encodePng: (canvas: C) => Promise<Uint8Array | null>;
}

export async function encodePagePng(canvas: CardCanvas): Promise<Uint8Array | null> {
  const ctx = (canvas as HTMLCanvasElement).getContext("2d", SHEET_CONTEXT) as Context2D | null;
  if (!ctx || typeof CompressionStream !== "function") return null;
  return encodeRgbPngBands((y, rows) => ctx.getImageData(0, y, canvas.width, rows).data, canvas.width, canvas.height);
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
 * so one card bitmap and the page exist at a time; cells are filled row by row. The page is made
 * after the first card, so a card that cannot be drawn fails before the page would.
 */
export async function composeSheet<C extends CardCanvas>(cards: readonly (() => Promise<C>)[], env: SheetEnv<C>): Promise<Uint8Array> {
  let page: C | undefined;
  try {
    let ctx: Context2D | undefined;
    for (const [i, draw] of cards.slice(0, CARDS_PER_PAGE).entries()) {
      const card = await draw();
      if (!ctx) {
        page = env.createCanvas(PAGE.width, PAGE.height);
        ctx = context2d(page, NO_PAGE_CONTEXT, SHEET_CONTEXT);
        ctx.fillStyle = "#ffffff";
        ctx.fillRect(0, 0, PAGE.width, PAGE.height);
      }
      const x = GRID_LEFT + (i % GRID.columns) * CELL.width;
      const y = GRID_TOP + Math.floor(i / GRID.columns) * CELL.height;
      ctx.drawImage(card, x, y, CELL.width, CELL.height);
      card.width = card.height = 0;
    }
    if (!page || !ctx) throw new Error(NO_PAGE_CONTEXT);
    drawCutLines(ctx);
    const png = await env.encodePng(page);
    if (!png) throw new Error(PAGE_ENCODE_FAILED);
    return png;
  } finally {
    if (page) page.width = page.height = 0;
  }
}

/** One PNG per sheet of nine, encoded one after another so only one page bitmap exists at a time. */
export async function composeSheetPages<C extends CardCanvas>(cards: C[], env: SheetEnv<C>): Promise<Uint8Array[]> {
  const pages: Uint8Array[] = [];
  for (let first = 0; first < cards.length; first += CARDS_PER_PAGE) {
    pages.push(await composeSheet(cards.slice(first, first + CARDS_PER_PAGE).map((card) => async () => card), env));
  }
  return pages;
}
