// Images for the card canvas. Frames, badges and marks are shared by every card of the page's
// lifetime, so their loads are kept by URL; a failed load stays failed.
// Anything a canvas draws with its own size: an <img> on the page, an ImageBitmap in a worker.
export type CardImage = CanvasImageSource & { readonly width: number; readonly height: number };
export type ImageLoader = (url: string) => Promise<CardImage | undefined>;

export const loadImageElement: ImageLoader = (url) =>
  new Promise<HTMLImageElement | undefined>((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(undefined);
    img.src = url;
  });

export function imageCache(load: ImageLoader): ImageLoader {
  const loads = new Map<string, Promise<CardImage | undefined>>();
  return (url) => {
    let pending = loads.get(url);
    if (!pending) {
      pending = load(url).catch(() => undefined);
      loads.set(url, pending);
    }
    return pending;
  };
}

export const loadCachedImage = imageCache(loadImageElement);
