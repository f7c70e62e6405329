// Compresses the rows of one sheet after another, as a PNG's are, and makes the sheet's page of
// the PDF from them. It runs in a worker of its own beside the one that draws (sheetEncoder.ts),
// so the next sheet is drawn while the last one is compressed: the two take about as long.
import { PAGE_ENCODE_FAILED } from "../texts";
import { freeBytes, openDeflate, type DeflateStream, type OpenDeflate } from "./pagePng";
import { rowsSheetPage, type SheetAnswer } from "./sheetJobs";
import { PAGE } from "./sheets";

/** From the drawing worker to its encoder, in order. */
export type RowsMessage = { start: number } | { rows: Uint8Array } | { end: true } | { abort: true };
/** From the encoder back: a sheet's page or failure, or that one piece of rows is done. */
export type EncoderAnswer = SheetAnswer | { credit: 1 };

/** Takes the messages in order, whenever they come; answers through `answer`. */
export function rowsEncoder(answer: (message: EncoderAnswer) => void, open: OpenDeflate = openDeflate): (message: RowsMessage) => void {
  let sheet: { index: number; rows: DeflateStream; failure?: unknown } | undefined;
  let queue: Promise<void> = Promise.resolve();
  const failed = (index: number, error: unknown) => answer({ index, error: error instanceof Error ? error.message : String(error) });

  async function take(message: RowsMessage): Promise<void> {
    if ("start" in message) {
      sheet = typeof CompressionStream === "function" ? { index: message.start, rows: open() } : undefined;
      if (!sheet) failed(message.start, PAGE_ENCODE_FAILED);
    } else if ("rows" in message) {
      try {
        if (sheet && !sheet.failure) await sheet.rows.write(message.rows);
      } catch (error) {
        if (sheet) sheet.failure = error;
      }
      // Taken in once its write is done (a piece is 650 kB).
      freeBytes(message.rows);
      answer({ credit: 1 });
    } else if ("end" in message && sheet) {
      const { index, rows, failure } = sheet;
      sheet = undefined;
      try {
        if (failure) throw failure;
        const data = await rows.close();
        const page = rowsSheetPage(index, { ...PAGE, data });
        data.forEach(freeBytes);
        answer({ index, page });
      } catch (error) {
        failed(index, error);
      }
    } else {
      sheet = undefined;
    }
  }
  return (message) => {
    queue = queue.then(() => take(message));
  };
}
