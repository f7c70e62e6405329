// A deck as one PDF: every card drawn, nine to a sheet, one sheet image per US-letter page.
import { PDFDocument } from "pdf-lib";
import type { PrintCard } from "../catalog/cards";
import { expandDeckCardIds, type PrintDeck } from "../catalog/decks";
import type { TextLayoutConfig } from "../layout/layoutConfig";
import { fetchCardArt, releaseCardArt } from "../render/cardArt";
import { renderCardCanvas } from "../render/cardCanvas";
import { pagePipeline, type CardPipeline } from "../render/preview";
import { deckCardsNotFound, deckHasNoCards } from "../texts";
import { composeSheetPages, encodePagePng, type SheetEnv } from "./sheets";

export const PDF_PAGE = { width: 612, height: 792 };

export interface DeckPdfRequest {
  deck: PrintDeck;
  snapshot: { cards: readonly PrintCard[] };
  apiBaseUrl: string;
  gameId?: string;
  layoutConfig?: TextLayoutConfig;
}

export interface DeckPdf {
  pdfBytes: Uint8Array;
  pageCount: number;
  cardCount: number;
  missingCardIds: string[];
}

export interface DeckPipeline extends CardPipeline {
  encodePng: SheetEnv["encodePng"];
}

export const pageDeckPipeline: DeckPipeline = { ...pagePipeline, encodePng: encodePagePng };

export async function renderDeckPdf(request: DeckPdfRequest, pipeline: DeckPipeline = pageDeckPipeline): Promise<DeckPdf> {
  const { deck, snapshot, apiBaseUrl, gameId } = request;
  await pipeline.loadFonts();
  const config = request.layoutConfig ?? (await pipeline.loadLayout());
  const byId = new Map(snapshot.cards.map((card) => [card.id, card]));
  const ids = expandDeckCardIds(deck);
  if (ids.length === 0) throw new Error(deckHasNoCards(deck.name));
  const cards: PrintCard[] = [];
  const missingCardIds: string[] = [];
  for (const id of ids) {
    const card = byId.get(id);
    if (card) cards.push(card);
    else missingCardIds.push(id);
  }
  if (cards.length === 0) throw new Error(deckCardsNotFound(deck.name));

  const art = await fetchCardArt(cards, apiBaseUrl, gameId, pipeline.art);
  try {
    const bitmaps = await Promise.all(cards.map((card) => renderCardCanvas(card, art.get(card.id), config, pipeline.render)));
    const sheets = await composeSheetPages(bitmaps, { createCanvas: pipeline.render.createCanvas, encodePng: pipeline.encodePng });
    const pdf = await PDFDocument.create();
    for (const png of sheets) {
      const image = await pdf.embedPng(png);
      pdf.addPage([PDF_PAGE.width, PDF_PAGE.height]).drawImage(image, { x: 0, y: 0, ...PDF_PAGE });
    }
    return { pdfBytes: await pdf.save(), pageCount: sheets.length, cardCount: cards.length, missingCardIds };
  } finally {
    releaseCardArt(art, pipeline.art);
  }
}
