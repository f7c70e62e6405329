// Every card text is drawn with a 4 px outline under its fill, so it reads on any art.
import { layoutNumber, type TextElement } from "../layout/layoutConfig";
import type { Context2D } from "./cardCanvas";

export function faceForWeight(weight: number): string {
  if (weight >= 800) return "BlenderProHeavy";
  if (weight >= 700) return "BlenderProBold";
  if (weight >= 600) return "BlenderProMedium";
  return "BlenderProBook";
}

export interface TextPlacement {
  align?: string;
  baseline?: CanvasTextBaseline;
  outline?: string;
}

export function drawOutlinedText(
  ctx: Context2D,
  text: string,
  x: number,
  y: number,
  element: TextElement,
  { align, baseline = "alphabetic", outline = "#000000" }: TextPlacement = {},
): void {
  const weight = layoutNumber(element.fontWeight) ?? 400;
  const size = layoutNumber(element.fontSize) ?? 0;
  ctx.font = `${weight} ${size}px ${faceForWeight(weight)}`;
  ctx.textAlign = (align === "middle" ? "center" : (align ?? "left")) as CanvasTextAlign;
  ctx.textBaseline = baseline;
  ctx.lineJoin = "round";
  ctx.miterLimit = 2;
  ctx.lineWidth = 4;
  ctx.strokeStyle = outline;
  ctx.strokeText(text, x, y);
  ctx.fillStyle = element.color ?? "#ffffff";
  ctx.fillText(text, x, y);
}
