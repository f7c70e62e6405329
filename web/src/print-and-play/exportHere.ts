// An export run on the page it is asked on, saving through the shell's save command.
import { bodyCallsAvailable, invokeCommandWithBody } from "../runtime/bridge";
import type { Base64 } from "./export/base64";
import { streamDeckPdf } from "./export/deckPdf";
import { exportPdfs, SAVE_SLICE, type ExportInput, type ExportOutcome, type PdfPiece } from "./exportRun";
import type { RequireSession } from "./session";

const savePdf = (fileName: string, pdfBase64: Base64, piece?: PdfPiece) =>
  invokeCommandWithBody<string>("save_print_and_play_pdf", { fileName, ...(piece ? { piece } : {}) }, "pdfBase64", pdfBase64);

/** Ends a document saved in pieces whose sender is gone; the shell then drops what it holds. */
export const abandonPdf = () => savePdf("", "", "abort");

export const exportHere = (input: ExportInput, requireSession: RequireSession, progress: (text: string) => void): Promise<ExportOutcome> =>
  exportPdfs(input, { requireSession, renderDeckPdf: (r, sink) => streamDeckPdf(r, sink), savePdf, saveSlice: bodyCallsAvailable() ? Infinity : SAVE_SLICE, progress });
