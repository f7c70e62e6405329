// US-letter sheets at 300 pixels per inch: nine cards in a 3 by 3 grid with cut lines over them.
import { context2d } from "../render/cardCanvas";
import { NO_PAGE_CONTEXT, PAGE_ENCODE_FAILED } from "../texts";
import { encodeRgbPng } from "./pagePng";

export const PAGE = { width: 2550, height: 3300 };
export const GRID = { columns: 3, rows: 3 };
export const CELL = { width: Math.round(832 * 0.95), height: Math.round(1120 * 0.95) };
const MARGIN = 80;
export const GRID_LEFT = Math.max(MARGIN, Math.floor((PAGE.width - GRID.columns * CELL.width) / 2));
export const GRID_TOP = Math.max(MARGIN, Math.floor((PAGE.height - GRID.rows * CELL.height) / 2));
export const CARDS_PER_PAGE = GRID.columns * GRID.rows;

export interface SheetEnv {
  createCanvas: (width: number, height: number) => HTMLCanvasElement;
  encodePng: (canvas: HTMLCanvasElement) => Promise<Uint8Array | null>;
}

export async function encodePagePng(canvas: HTMLCanvasElement): Promise<Uint8Array | null> {
  const ctx = canvas.getContext("2d");
  if (ctx && typeof CompressionStream === "function") {
    const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
    return encodeRgbPng(data, canvas.width, canvas.height);
  }
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

function drawCutLines(ctx: CanvasRenderingContext2D): void {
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
 * One PNG per sheet, encoded one after another so only one page bitmap exists at a time. A
 * card's bitmap is released once its sheet is drawn.
 */
export async function composeSheetPages(cards: HTMLCanvasElement[], env: SheetEnv): Promise<Uint8Array[]> {
  const pages: Uint8Array[] = [];
  for (let first = 0; first < cards.length; first += CARDS_PER_PAGE) {
    const page = env.createCanvas(PAGE.width, PAGE.height);
    // Opaque, so the encoder writes RGB rows that the PDF can take as they are.
    const ctx = context2d(page, NO_PAGE_CONTEXT, { alpha: false });
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, PAGE.width, PAGE.height);
    cards.slice(first, first + CARDS_PER_PAGE).forEach((card, i) => {
      const x = GRID_LEFT + (i % GRID.columns) * CELL.width;
      const y = GRID_TOP + Math.floor(i / GRID.columns) * CELL.height;
      ctx.drawImage(card, x, y, CELL.width, CELL.height);
      card.width = card.height = 0;
    });
    drawCutLines(ctx);
    const png = await env.encodePng(page);
    page.width = page.height = 0;
    if (!png) throw new Error(PAGE_ENCODE_FAILED);
    pages.push(png);
  }
  return pages;
}
