// A worker that draws sheets: the same card and sheet drawing as the page, on OffscreenCanvases,
// with the card faces registered in the worker and pictures decoded as ImageBitmaps.
import { fontLoader } from "../render/fonts";
import type { CardImage, ImageLoader } from "../render/images";
import { drawSheet, type SheetAnswer, type SheetRequest } from "./sheetJobs";
import { openPagePng } from "./sheets";

interface WorkerScope {
  onmessage: ((event: MessageEvent<SheetRequest>) => void) | null;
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

// Decoded frames and badges: each is 3.6 MB, and a deck may use dozens, so only the most recently
// used few are kept; sheets of the same deck mostly reuse them. A card draws each image as soon as
// it has it, one card at a time, so an image dropped here is no longer waited for.
const KEPT_BITMAPS = 4;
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

scope.onmessage = async ({ data: { job, pictures } }) => {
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
    const page = await drawSheet(job, {
      render: { createCanvas: (w, h) => new OffscreenCanvas(w, h), loadAsset, loadArt, context: { willReadFrequently: true } },
      openPng: openPagePng,
      cardDrawn: closeArt,
    });
    scope.postMessage({ page });
  } catch (error) {
    scope.postMessage({ error: error instanceof Error ? error.message : String(error) });
  } finally {
    closeArt();
  }
};
