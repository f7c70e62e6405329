// A worker that draws sheets: the same card and sheet drawing as the page, on OffscreenCanvases,
// with the card faces registered in the worker and pictures decoded as ImageBitmaps.
import { fontLoader } from "../render/fonts";
import type { CardImage, ImageLoader } from "../render/images";
import { drawSheet, type SheetAnswer, type SheetRequest } from "./sheetJobs";
import { encodePagePng } from "./sheets";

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

// Frames and badges are fetched once per worker and kept compressed; a sheet decodes what it
// uses and closes it when done, so a worker never holds a deck's worth of decoded frames.
const fetched = new Map<string, Promise<Blob | undefined>>();
const fetchOnce = (url: string) => {
  let blob = fetched.get(url);
  if (!blob) {
    blob = fetch(url).then((r) => (r.ok ? r.blob() : undefined)).catch(() => undefined);
    fetched.set(url, blob);
  }
  return blob;
};

function decoder() {
  const decoded = new Map<string, Promise<ImageBitmap | undefined>>();
  const decode = (key: string, blob: Promise<Blob | undefined>) => {
    let image = decoded.get(key);
    if (!image) {
      image = blob.then((b) => (b ? createImageBitmap(b) : undefined)).catch(() => undefined);
      decoded.set(key, image);
    }
    return image as Promise<CardImage | undefined>;
  };
  const close = async () => {
    for (const image of decoded.values()) (await image)?.close();
  };
  return { decode, close };
}

scope.onmessage = async ({ data: { job, pictures } }) => {
  const images = decoder();
  const loadAsset: ImageLoader = (url) => images.decode(url, fetchOnce(url));
  const loadArt: ImageLoader = (url) => images.decode(url, Promise.resolve(pictures[url]));
  try {
    await loadFonts();
    const png = await drawSheet(job, {
      render: { createCanvas: (w, h) => new OffscreenCanvas(w, h), loadAsset, loadArt, context: { willReadFrequently: true } },
      encodePng: encodePagePng,
    });
    scope.postMessage({ png }, [png.buffer]);
  } catch (error) {
    scope.postMessage({ error: error instanceof Error ? error.message : String(error) });
  } finally {
    await images.close();
  }
};
