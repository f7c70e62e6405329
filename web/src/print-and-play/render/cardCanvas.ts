// Draws one card: art (or the missing-art placeholder), the shading band, the frame, badges and
// texts where the resolved layout puts them.
import type { PrintCard } from "../catalog/cards";
import { globalOffsetOf, layoutNumber, resolveCardLayout, type TextElement, type TextLayoutConfig } from "../layout/layoutConfig";
import { cardNames } from "../layout/names";
import { MISSING_ART, NO_CANVAS_CONTEXT, UNKNOWN_ART, UNNAMED_CARD } from "../texts";
import { chooseFrame, costBadgeUrl, frameCandidates, ramBadgeUrl, ZELNIK_NONE_URL, zelnikUrl } from "./assets";
import { drawOutlinedText } from "./drawText";
import { loadCachedImage, loadImageElement, type CardImage, type ImageLoader } from "./images";
import { formatCostText, formatPowerText, formatRamText, hidesPowerBox, tagLineText, wrapRulesText } from "./textRules";

/** A card or sheet bitmap: a canvas element on the page, an OffscreenCanvas in a worker. */
export type CardCanvas = HTMLCanvasElement | OffscreenCanvas;
export type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export interface RenderEnv<C extends CardCanvas = HTMLCanvasElement> {
  createCanvas: (width: number, height: number) => C;
  /** Frames, badges and marks: shared by every card. */
  loadAsset: ImageLoader;
  /** Art: one object URL per rendering, so never kept. */
  loadArt: ImageLoader;
  /** How the card's drawing context is made, e.g. kept in memory for sheets that are read back. */
  context?: CanvasRenderingContext2DSettings;
}

export const pageRenderEnv: RenderEnv = {
  createCanvas: (width, height) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },
  loadAsset: loadCachedImage,
  loadArt: loadImageElement,
};

export const NO_FRAME_SIZE = { width: 832, height: 1120 };
const REFERENCE = { width: 815, height: 1110 };
// Where a Legend's power box sits in the reference frame.
const LEGEND_POWER_BOX: [number, number][] = [
  [628, 952], [731, 952], [748, 970], [748, 1042], [734, 1052], [671, 1052], [628, 1019],
];

export function context2d(canvas: CardCanvas, failure: string, settings?: CanvasRenderingContext2DSettings): Context2D {
  const ctx = (canvas as HTMLCanvasElement).getContext("2d", settings) as Context2D | null;
  if (!ctx) throw new Error(failure);
  return ctx;
}

/** Overlays fit the canvas exactly, are cropped to it when larger, else centred unscaled. */
export function drawOverlay(ctx: Context2D, image: CardImage, width: number, height: number): void {
  const { width: iw, height: ih } = image;
  if (iw === width && ih === height) ctx.drawImage(image, 0, 0);
  else if (iw >= width && ih >= height) {
    const sx = Math.floor((iw - width) / 2);
    const sy = Math.floor((ih - height) / 2);
    ctx.drawImage(image, sx, sy, width, height, 0, 0, width, height);
  } else ctx.drawImage(image, Math.floor((width - iw) / 2), Math.floor((height - ih) / 2));
}

/** Art covers the whole card, centred and cropped. */
function drawArt(ctx: Context2D, image: CardImage, width: number, height: number): void {
  const factor = Math.max(width / image.width, height / image.height);
  const dw = Math.ceil(image.width * factor);
  const dh = Math.ceil(image.height * factor);
  ctx.drawImage(image, Math.floor((width - dw) / 2), Math.floor((height - dh) / 2), dw, dh);
}

function drawPlaceholder(ctx: Context2D, card: PrintCard, width: number, height: number): void {
  const gradient = ctx.createLinearGradient(0, 0, width, height);
  gradient.addColorStop(0, "#2b3340");
  gradient.addColorStop(1, "#3f4b5e");
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, width, height);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillStyle = "#f8f8f8";
  ctx.font = "700 48px BlenderProBold";
  ctx.fillText(MISSING_ART, width / 2, height * 0.48);
  ctx.font = "500 30px BlenderProBook";
  ctx.fillText(card.artName?.trim() || card.name || UNKNOWN_ART, width / 2, height * 0.58);
}

function clipToLegendPowerBox(ctx: Context2D, width: number, height: number): void {
  const sx = width / REFERENCE.width;
  const sy = height / REFERENCE.height;
  ctx.beginPath();
  LEGEND_POWER_BOX.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x * sx, y * sy) : ctx.lineTo(x * sx, y * sy)));
  ctx.closePath();
  ctx.clip();
}

const at = (element: TextElement, gx: number, gy: number) => [(layoutNumber(element.x) ?? 0) + gx, (layoutNumber(element.y) ?? 0) + gy] as const;

/** The frames and badges a card asks for first, in the order it draws them. */
export function cardAssetUrls(card: PrintCard): string[] {
  const names = cardNames(card);
  const urls = frameCandidates(names).slice(0, 1);
  if (card.zelniks !== undefined) urls.push(zelnikUrl(names.color));
  if (card.ram !== undefined) urls.push(ramBadgeUrl(names.color));
  if (card.cost !== undefined) urls.push(costBadgeUrl(names.color));
  return urls;
}

export async function renderCardCanvas<C extends CardCanvas = HTMLCanvasElement>(
  card: PrintCard,
  artUrl: string | undefined,
  config: TextLayoutConfig,
  env: RenderEnv<C> = pageRenderEnv as unknown as RenderEnv<C>,
): Promise<C> {
  const names = cardNames(card);
  const frame = await chooseFrame(names, env.loadAsset);
  const { width, height } = frame?.image ?? NO_FRAME_SIZE;
  const canvas = env.createCanvas(width, height);
  const ctx = context2d(canvas, NO_CANVAS_CONTEXT, env.context);
  const layout = resolveCardLayout(config, card);
  const { x: gx, y: gy } = globalOffsetOf(config);

  const art = artUrl ? await env.loadArt(artUrl) : undefined;
  if (art) drawArt(ctx, art, width, height);
  else drawPlaceholder(ctx, card, width, height);

  const title = layout.title;
  const bandTop = Math.max(0, Math.round((layoutNumber(title.y) ?? 0) - (layoutNumber(title.fontSize) ?? 0) - 5));
  ctx.fillStyle = "rgba(0, 0, 0, 0.75)";
  ctx.fillRect(0, bandTop, width, height - bandTop);

  let kept: C | undefined;
  if (hidesPowerBox(card)) {
    kept = env.createCanvas(width, height);
    context2d(kept, NO_CANVAS_CONTEXT, env.context).drawImage(canvas, 0, 0);
  }
  if (frame) drawOverlay(ctx, frame.image, width, height);
  if (kept) {
    ctx.save();
    clipToLegendPowerBox(ctx, width, height);
    ctx.drawImage(kept, 0, 0);
    ctx.restore();
    kept.width = kept.height = 0;
  }

  const overlay = async (...urls: string[]) => {
    for (const url of urls) {
      const image = await env.loadAsset(url);
      if (image) return drawOverlay(ctx, image, width, height);
    }
  };
  if (card.zelniks !== undefined) await overlay(zelnikUrl(names.color), ZELNIK_NONE_URL);
  if (card.ram !== undefined) await overlay(ramBadgeUrl(names.color));
  if (card.cost !== undefined) await overlay(costBadgeUrl(names.color));

  const text = (s: string, element: TextElement, align?: string, baseline?: CanvasTextBaseline, outline?: string) =>
    drawOutlinedText(ctx, s, ...at(element, gx, gy), element, { align, baseline, outline });

  const name = card.name || UNNAMED_CARD;
  text(title.uppercase === true ? name.toUpperCase() : name, title, "left");
  if (card.subtitle) text(card.subtitle, layout.subtitle, "left");
  const tagLine = tagLineText(card.tags ?? [], layout.tags);
  if (tagLine) text(tagLine, layout.tags, "left");

  const rules = layout.rules;
  const [rx, ry] = at(rules, gx, gy);
  const lineHeight = layoutNumber(rules.lineHeight) ?? 0;
  const rulesText = card.text || (card.cardTextLines ?? []).join("\n");
  wrapRulesText(rulesText, rules.maxCharsPerLine, rules.maxLines).forEach((line, i) =>
    drawOutlinedText(ctx, line, rx, ry + i * lineHeight, rules, { align: "left" }),
  );

  if (card.kind) text(card.kind.toUpperCase(), layout.kind, layout.kind.anchor, "middle", "#ffffff");
  if (card.cost !== undefined) text(formatCostText(card.cost), layout.cost, layout.cost.anchor, "middle");
  if (card.ram !== undefined) text(formatRamText(card.ram), layout.ram, layout.ram.anchor, "middle");
  const power = formatPowerText(card);
  if (power !== undefined) text(power, layout.power, layout.power.anchor, "middle");
  return canvas;
}
