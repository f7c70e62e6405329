// One export run: decks rendered and saved one after another. From My Decks one failure ends
// the run; imported decks fail one by one and the run goes on.
import type { PrintCard } from "./catalog/cards";
import { parseImportedDeck, type PrintDeck } from "./catalog/decks";
import { base64Slice, type Base64 } from "./export/base64";
import type { DeckPdfRequest, DeckPdfSummary, PdfSink } from "./export/deckPdf";
import { deckPdfFileName, freePdfName, pdfNameKey } from "./export/fileNames";
import type { TextLayoutConfig } from "./layout/layoutConfig";
import { errorText, type RequireSession } from "./session";
import {
  CARD_DATA_NOT_LOADED,
  FAILED_TO_GENERATE,
  failedDecks,
  FETCHING_CARD_DATA,
  missingCardData,
  NO_DECKS_LOADED,
  NOTHING_TO_EXPORT,
  rendering,
  renderingOf,
  SAVING_PDF,
  savingOf,
  skippedFiles,
  SOURCE_ACCOUNT,
  SOURCE_PASTED,
} from "./texts";

export type Mode = "account" | "export";

export interface ImportedFile {
  id: string;
  fileName: string;
  deck?: PrintDeck;
  parseError?: string;
}

export interface DeckResult {
  id: string;
  sourceLabel: string;
  deckName: string;
  path: string;
  cardCount: number;
  pageCount: number;
}

export interface ExportInput {
  mode: Mode;
  decks: readonly PrintDeck[];
  selectedDeck: PrintDeck | undefined;
  files: readonly ImportedFile[];
  pasteText: string;
  snapshot: { cards: readonly PrintCard[] } | null | undefined;
  gameId: string;
  layoutConfig?: TextLayoutConfig;
}

/** How one piece of a document handed over in pieces continues it (see save_print_and_play_pdf). */
export type PdfPiece = "first" | "next" | "last" | "abort";

/**
 * The most base64 one save call carries. The window reads every call's message on its main
 * loop, a sheet's page is a megabyte or more, and one that size held the window for tens of
 * milliseconds; a slice this long costs it a few at most. A multiple of 4, so each slice of a
 * piece is base64 of its own.
 */
export const SAVE_SLICE = 128 * 1024;
const SAVES_IN_FLIGHT = 3;

export interface ExportDeps {
  requireSession: RequireSession;
  /** Renders the deck, handing its document to `sink` piece by piece. */
  renderDeckPdf: (request: DeckPdfRequest, sink: PdfSink) => Promise<DeckPdfSummary>;
  /** Saves a whole document, or, with `piece`, one piece of it. */
  savePdf: (fileName: string, pdfBase64: Base64, piece?: PdfPiece) => Promise<string>;
  /** The most base64 one save call carries: SAVE_SLICE unless the call's body can hold a page. */
  saveSlice?: number;
  progress: (text: string) => void;
  now?: () => number;
}

export interface ExportOutcome {
  results: DeckResult[];
  warning: string | null;
}

interface Job {
  deck: PrintDeck;
  sourceLabel: string;
}

export async function exportPdfs(input: ExportInput, deps: ExportDeps): Promise<ExportOutcome> {
  const now = deps.now ?? Date.now;
  const slice = deps.saveSlice ?? SAVE_SLICE;
  deps.progress(FETCHING_CARD_DATA);
  const { apiUri } = await deps.requireSession();
  const snapshot = input.snapshot;
  if (!snapshot) throw new Error(CARD_DATA_NOT_LOADED);
  const used = new Set<string>();

  // Each piece is saved as it comes; a document that fails half-way is dropped on the native
  // side, and its name stays free for the next deck of the run.
  const render = async ({ deck, sourceLabel }: Job, saving: string, id: string): Promise<[DeckResult, DeckPdfSummary]> => {
    const fileName = freePdfName(deckPdfFileName(deck), used);
    let pieces = 0;
    let path: string | undefined;
    const sink: PdfSink = async (base64, last) => {
      if (last) deps.progress(saving);
      // The window takes the slices in the order they are sent; a few travel at once, so the
      // round trips do not add up. The first that fails is the one that counts.
      const sent: Promise<string>[] = [];
      for (let at = 0; ; at += slice) {
        const end = at + slice >= base64.length;
        const piece: PdfPiece | undefined = last && end ? (pieces === 0 ? undefined : "last") : pieces === 0 ? "first" : "next";
        pieces++;
        if (sent.length === SAVES_IN_FLIGHT) path = await sent.shift();
        const saved = deps.savePdf(fileName, at === 0 && end ? base64 : base64Slice(base64, at, at + slice), piece);
        saved.catch(() => {});
        sent.push(saved);
        if (end) break;
      }
      for (const saved of sent) path = await saved;
      if (last) pieces = 0;
    };
    let pdf: DeckPdfSummary;
    try {
      pdf = await deps.renderDeckPdf({ deck, snapshot, apiBaseUrl: apiUri, gameId: input.gameId, layoutConfig: input.layoutConfig }, sink);
    } catch (error) {
      if (pieces > 0) await deps.savePdf(fileName, "", "abort").catch(() => {});
      throw error;
    }
    used.add(pdfNameKey(fileName));
    return [{ id, sourceLabel, deckName: deck.name, path: path ?? "", cardCount: pdf.cardCount, pageCount: pdf.pageCount }, pdf];
  };

  if (input.mode === "account") {
    if (input.decks.length === 0) throw new Error(NO_DECKS_LOADED);
    const deck = input.selectedDeck ?? input.decks[0];
    deps.progress(rendering(deck.name));
    const [result, pdf] = await render({ deck, sourceLabel: SOURCE_ACCOUNT }, SAVING_PDF, `${deck.name}:${now()}`);
    return { results: [result], warning: pdf.missingCardIds.length > 0 ? `${missingCardData(1)}.` : null };
  }

  let jobs: Job[] = input.files.flatMap((f) => (f.deck ? [{ deck: f.deck, sourceLabel: f.fileName }] : []));
  if (jobs.length === 0 && input.pasteText.trim() !== "") jobs = [{ deck: parseImportedDeck(input.pasteText), sourceLabel: SOURCE_PASTED }];
  if (jobs.length === 0) throw new Error(NOTHING_TO_EXPORT);

  const results: DeckResult[] = [];
  const failures: string[] = [];
  let withMissing = 0;
  for (const [i, job] of jobs.entries()) {
    const of = [job.deck.name, i + 1, jobs.length] as const;
    deps.progress(renderingOf(...of));
    try {
      const [result, pdf] = await render(job, savingOf(...of), `${job.sourceLabel}:${i}:${job.deck.name}:${now()}`);
      results.push(result);
      if (pdf.missingCardIds.length > 0) withMissing++;
    } catch (error) {
      failures.push(`${job.sourceLabel}: ${errorText(error)}`);
    }
  }
  if (results.length === 0) throw new Error(failures.length > 0 ? `${FAILED_TO_GENERATE} ${failures.join(" | ")}` : FAILED_TO_GENERATE);
  const invalid = input.files.filter((f) => !f.deck).length;
  const warnings = [
    ...(invalid > 0 ? [skippedFiles(invalid)] : []),
    ...(withMissing > 0 ? [missingCardData(withMissing)] : []),
    ...(failures.length > 0 ? [failedDecks(failures.length)] : []),
  ];
  return { results, warning: warnings.length > 0 ? `${warnings.join(". ")}.` : null };
}
