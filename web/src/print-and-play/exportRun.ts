// One export run: decks rendered and saved one after another. From My Decks one failure ends
// the run; imported decks fail one by one and the run goes on.
import type { PrintCard } from "./catalog/cards";
import { parseImportedDeck, type PrintDeck } from "./catalog/decks";
import { bytesToBase64 } from "./export/base64";
import type { DeckPdf, DeckPdfRequest } from "./export/deckPdf";
import { deckPdfFileName, uniquePdfName } from "./export/fileNames";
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

export interface ExportDeps {
  requireSession: RequireSession;
  renderDeckPdf: (request: DeckPdfRequest) => Promise<DeckPdf>;
  savePdf: (fileName: string, pdfBase64: string) => Promise<string>;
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
  deps.progress(FETCHING_CARD_DATA);
  const { apiUri } = await deps.requireSession();
  const snapshot = input.snapshot;
  if (!snapshot) throw new Error(CARD_DATA_NOT_LOADED);
  const used = new Set<string>();

  const render = async ({ deck, sourceLabel }: Job, saving: string, id: string): Promise<[DeckResult, DeckPdf]> => {
    const pdf = await deps.renderDeckPdf({ deck, snapshot, apiBaseUrl: apiUri, gameId: input.gameId, layoutConfig: input.layoutConfig });
    deps.progress(saving);
    const path = await deps.savePdf(uniquePdfName(deckPdfFileName(deck), used), bytesToBase64(pdf.pdfBytes));
    return [{ id, sourceLabel, deckName: deck.name, path, cardCount: pdf.cardCount, pageCount: pdf.pageCount }, pdf];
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
