// A worker that draws sheets: the same card and sheet drawing as the page, on OffscreenCanvases,
// with the card faces registered in the worker and pictures decoded as ImageBitmaps. The sheet's
// rows are filtered where they were read and handed, buffer and all, to an encoder in a worker of
// its own (rowsEncoder.ts), which this worker starts and talks to directly; at most a few pieces
// wait there at a time. Where a worker cannot start another, it compresses the rows itself.
import { fontLoader } from "../render/fonts";
import type { CardImage, ImageLoader } from "../render/images";
import { rgbRows, type PngWriter } from "./pagePng";
import { rowsEncoder, type EncoderAnswer, type RowsMessage } from "./rowsEncoder";
import { keptCanvases } from "./keptCanvases";
import { composeJob, transferOf, type SheetAnswer, type SheetRequest, type WorkerRequest } from "./sheetJobs";
import { BAND } from "./sheets";

interface WorkerScope {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  postMessage: (message: SheetAnswer, transfer?: Transferable[]) => void;
  fonts: FontFaceSet;
}
const scope = globalThis as unknown as WorkerScope;

const loadFonts = fontLoader({
  createFace: (family, url) => new FontFace(family, `url("${url}")`, { weight: "1 1000" }),
  add: (face) => scope.fonts.add(face as FontFace),
  ready: () => scope.fonts.ready,
});
// Started at once, while the page still fetches the deck's art; a failure shows with the first sheet.
loadFonts().catch(() => {});

// Frames and badges are fetched once per worker and kept compressed; a failed fetch stays failed.
const fetched = new Map<string, Promise<Blob | undefined>>();
function fetchOnce(url: string): Promise<Blob | undefined> {
  let blob = fetched.get(url);
  if (!blob) {
    blob = fetch(url)
      .then((r) => (r.ok ? r.blob() : undefined))
      .catch(() => undefined);
    fetched.set(url, blob);
  }
  return blob;
}

const decode = (blob: Blob | undefined): Promise<ImageBitmap | undefined> =>
  blob ? createImageBitmap(blob).catch(() => undefined) : Promise.resolve(undefined);

// Decoded frames and badges: each is 3.6 MB, and a deck may use dozens, so only the two most
// recently used are kept: four held the export's peak some 40 MB higher, and decoding one again
// costs less than that saves. A card draws each image as soon as it has it, one card at a time,
// so an image dropped here is no longer waited for.
const KEPT_BITMAPS = 2;
const bitmaps = new Map<string, ImageBitmap>();
const loadAsset: ImageLoader = async (url) => {
  let image = bitmaps.get(url);
  if (image) bitmaps.delete(url);
  else image = await decode(await fetchOnce(url));
  if (!image) return undefined;
  bitmaps.set(url, image);
  for (const [old, dropped] of bitmaps) {
    if (bitmaps.size <= KEPT_BITMAPS) break;
    bitmaps.delete(old);
    if (dropped !== image) dropped.close();
  }
  return image as CardImage;
};

// Pieces of rows the encoder may hold before it has compressed them (64 rows, 490 kB each).
const CREDIT = 24;
let credit = CREDIT;
let waiting: (() => void) | undefined;
function answered(message: EncoderAnswer) {
  // A page is passed on, not copied.
  if (!("credit" in message)) return scope.postMessage(message, transferOf(message));
  credit += message.credit;
  const wake = waiting;
  waiting = undefined;
  wake?.();
}
const send: (message: RowsMessage, transfer?: Transferable[]) => void = (() => {
  try {
    const encoder = new Worker(new URL("./sheetEncoder.ts", import.meta.url), { type: "module" });
    encoder.onmessage = ({ data }: MessageEvent<EncoderAnswer>) => answered(data);
    // Uncaught here, it ends this worker too, and the page draws the sheets itself.
    encoder.onerror = () => {
      throw new Error("The sheet encoder did not start");
    };
    return (message, transfer = []) => encoder.postMessage(message, transfer);
  } catch {
    const take = rowsEncoder(answered);
    return (message) => take(message);
  }
})();

function handOver(width: number): PngWriter {
  return {
    write: async (rgba, rows) => {
      const filtered = rgbRows(rgba, width, rows, true);
      while (credit === 0) await new Promise<void>((resolve) => (waiting = resolve));
      credit--;
      send({ rows: filtered }, [filtered.buffer]);
    },
    // The PNG is the encoder's to finish.
    close: async () => new Uint8Array(0),
  };
}

// One sheet at a time is drawn here, so one band serves them all, and a card or two at a time,
// so two card canvases do.
const band = new OffscreenCanvas(BAND.width, BAND.height);
const CARD_CONTEXT: CanvasRenderingContext2DSettings = { willReadFrequently: true };
const cardCanvases = keptCanvases((w, h) => new OffscreenCanvas(w, h), CARD_CONTEXT);

async function draw({ job, pictures }: SheetRequest) {
  // Art is decoded for its card and closed as soon as the card is drawn.
  let art: ImageBitmap[] = [];
  const loadArt: ImageLoader = async (url) => {
    const image = await decode(pictures[url]);
    if (image) art.push(image);
    return image as CardImage | undefined;
  };
  const closeArt = () => {
    for (const image of art) image.close();
    art = [];
  };
  try {
    await loadFonts();
    send({ start: job.index });
    await composeJob(job, {
      render: { createCanvas: cardCanvases.take, loadAsset, loadArt, context: CARD_CONTEXT },
      openPng: (width) => handOver(width),
      cardDrawn: closeArt,
      band,
      release: cardCanvases.give,
    });
    send({ end: true });
  } catch (error) {
    send({ abort: true });
    scope.postMessage({ index: job.index, error: error instanceof Error ? error.message : String(error) });
  } finally {
    closeArt();
    scope.postMessage({ ready: true });
  }
}

// The page sends the next sheet only once this one is ready; in turn all the same, as they share the band.
let turn: Promise<void> = Promise.resolve();
const coming = new Map<string, (blob: Blob | undefined) => void>();
scope.onmessage = ({ data }) => {
  // Only the bytes, fetched once on the page for every worker where it can: decoding waits for
  // the card that draws it.
  if ("assets" in data) {
    for (const url of data.assets)
      if (data.coming) fetched.set(url, new Promise((resolve) => coming.set(url, resolve)));
      else void fetchOnce(url);
  } else if ("asset" in data) coming.get(data.asset)?.(data.blob);
  else turn = turn.then(() => draw(data));
};
