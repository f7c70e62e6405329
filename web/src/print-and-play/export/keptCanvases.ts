// Card canvases handed out again once a card is in its sheet, for a thread that draws card after
// card: each new canvas is a fresh block of several megabytes whose pages the thread faults in,
// and the allocator's traffic for them holds up every other thread of the web process.
import { context2d, type CardCanvas } from "../render/cardCanvas";
import { NO_CANVAS_CONTEXT } from "../texts";

export interface KeptCanvases<C extends CardCanvas> {
  /** A canvas of that size, blank and with its context's state as new. */
  take: (width: number, height: number) => C;
  /** Back for the next card; the oldest beyond `keep` is freed. */
  give: (canvas: C) => void;
}

export function keptCanvases<C extends CardCanvas>(
  create: (width: number, height: number) => C,
  settings?: CanvasRenderingContext2DSettings,
  keep = 2,
): KeptCanvases<C> {
  const free: C[] = [];
  return {
    take: (width, height) => {
      const i = free.findIndex((c) => c.width === width && c.height === height);
      if (i < 0) {
        const canvas = create(width, height);
        // The state as new, saved once, is what each later card starts from.
        context2d(canvas, NO_CANVAS_CONTEXT, settings).save();
        return canvas;
      }
      const [canvas] = free.splice(i, 1);
      const ctx = context2d(canvas, NO_CANVAS_CONTEXT, settings);
      ctx.restore();
      ctx.save();
      ctx.beginPath();
      ctx.clearRect(0, 0, width, height);
      return canvas;
    },
    give: (canvas) => {
      if (canvas.width === 0 || free.includes(canvas)) return;
      free.push(canvas);
      while (free.length > keep) {
        const old = free.shift()!;
        old.width = old.height = 0;
      }
    },
  };
}
