// A deck as one PDF: every card drawn, nine to a sheet, one sheet image per US-letter page. The
// sheets are drawn in web workers where the page can (several at once) and the document leaves
// in pieces as its pages are made, so memory does not grow with the deck: only the sheets being
// drawn and the few waiting for their turn exist at any time.
import type { PrintCard } from "../catalog/cards";
import { expandDeckCardIds, type PrintDeck } from "../catalog/decks";
import type { TextLayoutConfig } from "../layout/layoutConfig";
import { fetchCardArt, releaseCardArt } from "../render/cardArt";
import { cardAssetUrls } from "../render/cardCanvas";
import { pagePipeline, type CardPipeline } from "../render/preview";
import { deckCardsNotFound, deckHasNoCards } from "../texts";
import { base64ToBytes } from "../render/cardArt";
import { base64Slice, bytesToBase64, type Base64 } from "./base64";
import { freeBytes, joinBytes } from "./pagePng";
import { pageSheets, sheetsInOrder, workerSheets, type SheetJob, type SheetRenderer, type WorkerLike } from "./sheetJobs";
import { afterNextPaint } from "../paint";
import { SheetPdf } from "./sheetPage";
import { CARDS_PER_PAGE, openPagePng, type SheetEnv } from "./sheets";

export interface DeckPdfRequest {
  deck: PrintDeck;
  snapshot: { cards: readonly PrintCard[] };
  apiBaseUrl: string;
  gameId?: string;
  layoutConfig?: TextLayoutConfig;
}

export interface DeckPdfSummary {
  pageCount: number;
  cardCount: number;
  missingCardIds: string[];
}

export interface DeckPdf extends DeckPdfSummary {
  pdfBytes: Uint8Array;
}

/** Takes the document in order, piece by piece, as base64; `last` marks the final piece. */
export type PdfSink = (base64: Base64, last: boolean) => Promise<void>;

export interface DeckPipeline extends CardPipeline {
  openPng: SheetEnv["openPng"];
  /** Workers that draw sheets, when the page can have them. */
  workers?: { count: (sheets: number) => number; create: () => WorkerLike; fetchAsset?: (url: string) => Promise<Blob | undefined> };
}

// Each worker holds a third of a sheet (12 MB), a card or two and a few decoded frames, and has
// an encoder beside it: a few draw a deck in a fraction of the time one does, and more would add
// memory faster than they save time. Each keeps two cores busy.
const MAX_SHEET_WORKERS = 2;

function pageWorkers(): DeckPipeline["workers"] {
  if (typeof Worker !== "function" || typeof OffscreenCanvas !== "function") return undefined;
  return {
    count: (sheets) => Math.max(1, Math.min(sheets, MAX_SHEET_WORKERS, Math.floor(((navigator.hardwareConcurrency || 2) - 1) / 2))),
    create: () => new Worker(new URL("./sheetWorker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
    fetchAsset: (url) =>
      fetch(url)
        .then((r) => (r.ok ? r.blob() : undefined))
        .catch(() => undefined),
  };
}

export const pageDeckPipeline: DeckPipeline = {
  ...pagePipeline,
  render: { ...pagePipeline.render, context: { willReadFrequently: true } },
  openPng: openPagePng,
  workers: pageWorkers(),
};

// Starting an export takes several steps on the page's thread. For a thousand cards they held
// it some 20 ms together, on top of drawing the busy page; in tasks of their own, the page
// draws and answers between them.
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function streamDeckPdf(request: DeckPdfRequest, sink: PdfSink, pipeline: DeckPipeline = pageDeckPipeline): Promise<DeckPdfSummary> {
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
  await nextTask();

  // The pictures behind the art URLs, for workers, which cannot read the page's object URLs.
  const pictures = new Map<string, Blob>();
  const artDeps = { ...pipeline.art, createUrl: (blob: Blob) => {
    const url = pipeline.art.createUrl(blob);
    pictures.set(url, blob);
    return url;
  } };
  const sheets = Math.ceil(cards.length / CARDS_PER_PAGE);
  const onPage = pageSheets({ render: pipeline.render, openPng: pipeline.openPng });
  const workers = pipeline.workers;
  // Started before the art is fetched, so they load their fonts and fetch the frames meanwhile.
  // A deck's copies of a card are one card: its frames and badges are worked out once (for a
  // thousand cards, that took the page's thread some 15 ms at the click).
  const renderer: SheetRenderer = workers
    ? workerSheets(workers.count(sheets), workers.create, (url) => pictures.get(url), onPage, [...new Set([...new Set(cards)].flatMap(cardAssetUrls))], workers.fetchAsset)
    : onPage;
  await nextTask();
  // The deck's art comes one picture after another, in deck order as ever; each sheet is drawn as
  // soon as the pictures it shows are in, while the later ones are still on their way.
  const art = new Map<string, string>();
  let stopped = false;
  let fetching: Promise<void> = Promise.resolve();
  const jobs: Promise<SheetJob>[] = [];
  for (const [index, newArt] of artBySheet(cards).entries()) {
    fetching = fetching.then(async () => {
      if (stopped) return;
      for (const [id, url] of await fetchCardArt(newArt, apiBaseUrl, gameId, artDeps)) art.set(id, url);
    });
    const sheet = cards.slice(index * CARDS_PER_PAGE, (index + 1) * CARDS_PER_PAGE);
    const job = fetching.then(() => ({ index, cards: sheet, art: sheet.map((card) => art.get(card.id)), config }));
    // Taken in turn below; one after a failure is never taken.
    job.catch(() => {});
    jobs.push(job);
  }
  try {
    const pdf = new SheetPdf();
    await sink(bytesToBase64(pdf.start()), false);
    for await (const page of sheetsInOrder(jobs, renderer)) {
      pdf.add(page);
      await sink(page.base64, false);
      // Sent on by now; a page is a megabyte or more.
      if (typeof page.base64 !== "string") freeBytes(page.base64);
    }
    await sink(bytesToBase64(pdf.finish()), true);
    return { pageCount: pdf.pageCount, cardCount: cards.length, missingCardIds };
  } finally {
    stopped = true;
    await fetching.catch(() => {});
    // Ending the workers frees the hundreds of megabytes they drew in, which holds up the page's
    // thread for a frame or two if it is drawing then; they end once the page has drawn what
    // the export's end changed.
    afterNextPaint(() => renderer.close());
    releaseCardArt(art, pipeline.art);
    pictures.clear();
  }
}

/** Per sheet, the deck's cards whose art name first shows on it: what must be fetched before it is drawn. */
function artBySheet(cards: readonly PrintCard[]): PrintCard[][] {
  const sheets = Array.from({ length: Math.ceil(cards.length / CARDS_PER_PAGE) }, (): PrintCard[] => []);
  const first = new Map<string, number>();
  cards.forEach((card, i) => {
    const name = card.artName?.trim();
    if (!name) return;
    if (!first.has(name)) first.set(name, Math.floor(i / CARDS_PER_PAGE));
    sheets[first.get(name)!].push(card);
  });
  return sheets;
}

/** The whole document at once, for callers that keep it. */
export async function renderDeckPdf(request: DeckPdfRequest, pipeline: DeckPipeline = pageDeckPipeline): Promise<DeckPdf> {
  const pieces: Uint8Array[] = [];
  const summary = await streamDeckPdf(request, async (base64) => void pieces.push(base64ToBytes(base64Slice(base64, 0, base64.length))), pipeline);
  return { ...summary, pdfBytes: joinBytes(pieces) };
}
