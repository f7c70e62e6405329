// A canvas stand-in for jsdom, which has none: the 2D context records what was drawn, with the
// state each text was drawn in, so drawing rules can be checked without pixels.
export interface DrawnText {
  text: string;
  x: number;
  y: number;
  font: string;
  fill: unknown;
  stroke: unknown;
  align: string;
  baseline: string;
}

export class RecordingContext {
  font = "";
  fillStyle: unknown = "";
  strokeStyle: unknown = "";
  textAlign = "start";
  textBaseline = "alphabetic";
  lineWidth = 1;
  lineJoin = "miter";
  miterLimit = 10;
  readonly texts: DrawnText[] = [];
  readonly images: { image: unknown; args: number[] }[] = [];
  readonly rects: { fill: unknown; args: number[] }[] = [];
  readonly lines: { stroke: unknown; width: number; from: number[]; to: number[] }[] = [];
  readonly ops: string[] = [];
  readonly transforms: number[][] = [];
  readonly reads: number[][] = [];
  private from: number[] = [];
  private saved: Record<string, unknown>[] = [];

  setTransform(...m: number[]) {
    this.transforms.push(m);
  }
  getImageData(x: number, y: number, width: number, height: number) {
    this.reads.push([x, y, width, height]);
    return { data: new Uint8ClampedArray(width * height * 4) };
  }

  fillText(text: string, x: number, y: number) {
    this.ops.push("fillText");
    this.texts.push({ text, x, y, font: this.font, fill: this.fillStyle, stroke: this.strokeStyle, align: this.textAlign, baseline: this.textBaseline });
  }
  strokeText() {
    this.ops.push("strokeText");
  }
  drawImage(image: unknown, ...args: number[]) {
    this.ops.push("drawImage");
    this.images.push({ image, args });
  }
  fillRect(...args: number[]) {
    this.ops.push("fillRect");
    this.rects.push({ fill: this.fillStyle, args });
  }
  createLinearGradient(...args: number[]) {
    return { kind: "gradient", args, stops: [] as unknown[], addColorStop(...s: unknown[]) { this.stops.push(s); } };
  }
  beginPath() {}
  closePath() {}
  moveTo(x: number, y: number) {
    this.from = [x, y];
  }
  lineTo(x: number, y: number) {
    this.lines.push({ stroke: this.strokeStyle, width: this.lineWidth, from: this.from, to: [x, y] });
  }
  stroke() {}
  clip() {
    this.ops.push("clip");
  }
  clearRect(...args: number[]) {
    this.ops.push("clearRect");
    this.rects.push({ fill: "clear", args });
  }
  // The drawing state that save() keeps and restore() brings back.
  save() {
    const { font, fillStyle, strokeStyle, textAlign, textBaseline, lineWidth, lineJoin, miterLimit } = this;
    this.saved.push({ font, fillStyle, strokeStyle, textAlign, textBaseline, lineWidth, lineJoin, miterLimit });
  }
  restore() {
    Object.assign(this, this.saved.pop());
  }
}

export interface FakeCanvas {
  width: number;
  height: number;
  ctx: RecordingContext;
  getContext: () => RecordingContext | null;
  toDataURL: () => string;
}

export function canvasFactory(options: { noContext?: boolean } = {}) {
  const made: FakeCanvas[] = [];
  const create = (width: number, height: number) => {
    const ctx = new RecordingContext();
    const canvas: FakeCanvas = {
      width,
      height,
      ctx,
      getContext: () => (options.noContext ? null : ctx),
      toDataURL: () => `data:image/png;fake,${width}x${height}`,
    };
    made.push(canvas);
    return canvas as unknown as HTMLCanvasElement;
  };
  return { create, made };
}

/** An image as the loader hands it over: only its size matters to the renderer. */
export const fakeImage = (url: string, width = 815, height = 1110) => ({ url, width, height }) as unknown as HTMLImageElement;

/** Loads exactly the URLs given, remembering every URL asked for. */
export function fakeLoader(present: Iterable<string>, size?: [number, number]) {
  const have = new Set(present);
  const asked: string[] = [];
  const load = async (url: string) => {
    asked.push(url);
    return have.has(url) ? fakeImage(url, ...(size ?? [])) : undefined;
  };
  return { load, asked };
}
