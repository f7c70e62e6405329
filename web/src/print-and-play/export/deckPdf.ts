// A deck as one PDF: every card drawn, nine to a sheet, one sheet image per US-letter page.
import { PDFDocument } from "pdf-lib";
import type { PrintCard } from "../catalog/cards";
import { expandDeckCardIds, type PrintDeck } from "../catalog/decks";
import type { TextLayoutConfig } from "../layout/layoutConfig";
import { fetchCardArt, releaseCardArt } from "../render/cardArt";
import { renderCardCanvas } from "../render/cardCanvas";
import { pagePipeline, type CardPipeline } from "../render/preview";
import { deckCardsNotFound, deckHasNoCards } from "../texts";
import { addSheetPage } from "./sheetPage";
import { CARDS_PER_PAGE, composeSheetPages, encodePagePng, type SheetEnv } from "./sheets";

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
  const sheetEnv: SheetEnv = { createCanvas: pipeline.render.createCanvas, encodePng: pipeline.encodePng };
  try {
    // A sheet's worth of cards at a time: drawing the whole deck first held over a gigabyte
    // for 60 cards; this way at most nine card bitmaps and one sheet exist at once.
    const pdf = await PDFDocument.create();
    let pageCount = 0;
    for (let first = 0; first < cards.length; first += CARDS_PER_PAGE) {
      const sheet = cards.slice(first, first + CARDS_PER_PAGE);
      const bitmaps = await Promise.all(sheet.map((card) => renderCardCanvas(card, art.get(card.id), config, pipeline.render)));
      for (const png of await composeSheetPages(bitmaps, sheetEnv)) {
        await addSheetPage(pdf, png);
        pageCount++;
      }
    }
    return { pdfBytes: await pdf.save(), pageCount, cardCount: cards.length, missingCardIds };
  } finally {
    releaseCardArt(art, pipeline.art);
  }
}
