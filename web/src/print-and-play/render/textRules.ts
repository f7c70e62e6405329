// The texts a card shows: numbers, the tag line and the wrapped rules text. Lines are bounded by
// character and line counts alone; nothing measures text widths.
import type { TextElement } from "../layout/layoutConfig";
import { normaliseKindName } from "../layout/names";

const isNumber = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

export function formatCostText(n: unknown): string {
  if (!isNumber(n)) return "-";
  const t = Math.trunc(n) + 0; // + 0 turns -0 into 0
  return t >= 0 && t <= 9 ? `0${t}` : String(t);
}

export function formatRamText(n: unknown): string {
  return isNumber(n) ? `x${Math.trunc(n) + 0}` : "x-";
}

export function formatPowerText(card: { kind?: string; strength?: unknown }): string | undefined {
  if (!isNumber(card.strength)) return undefined;
  const s = Math.trunc(card.strength) + 0;
  const kind = normaliseKindName(card.kind);
  if (kind === "Legend" && s === 0) return undefined;
  if (kind === "Gear" && s >= 0) return `+${s}`;
  return formatCostText(s);
}

/** Legends with no power show their art through the power box instead of a number. */
export function hidesPowerBox(card: { kind?: string; strength?: unknown }): boolean {
  return normaliseKindName(card.kind) === "Legend" && isNumber(card.strength) && Math.trunc(card.strength) === 0;
}

export const KEYWORD_TAGS = new Set(["ACTION", "PLAY", "ATTACK", "DEFEND", "GUARD", "CHROMED", "DEFEATED"]);

export function tagLineText(tags: readonly string[], element: TextElement): string {
  const kept = tags.map((t) => t.trim()).filter((t) => t !== "" && !KEYWORD_TAGS.has(t.toUpperCase()));
  if (kept.length === 0) return "";
  const shown = element.uppercase === true ? kept.map((t) => t.toUpperCase()) : kept;
  return shown.join(typeof element.separator === "string" ? element.separator : " | ");
}

/** A line budget or width from a layout: whole, and never below `least`. */
const count = (n: unknown, least: number) => (isNumber(n) ? Math.max(least, Math.floor(n)) : least);

function wrapParagraph(paragraph: string, width: number, budget: number): string[] {
  const out: string[] = [];
  const words = paragraph.replace(/\s+/g, " ").trim().split(" ").filter((w) => w !== "");
  // Characters, not UTF-16 units, so a card never splits a character in two.
  const cut = (word: string[]): string[] => {
    while (word.length > width && out.length < budget) {
      out.push(word.slice(0, width).join(""));
      word = word.slice(width);
    }
    return word;
  };
  let line: string[] = [];
  for (const text of words) {
    const word = Array.from(text);
    if (line.length === 0) {
      line = cut(word);
    } else if (line.length + 1 + word.length <= width) {
      line = [...line, " ", ...word];
    } else {
      if (out.length >= budget) return out;
      out.push(line.join(""));
      if (out.length >= budget) return out;
      line = cut(word);
      if (out.length >= budget) return out;
    }
  }
  if (line.length > 0 && out.length < budget) out.push(line.join(""));
  return out;
}

/**
 * Wraps rules text at `width` characters into at most `mostLines` lines. A width below one
 * character (a configurator field emptied to 0) wraps at one, so cutting a word always moves on.
 */
export function wrapRulesText(text: string, width: unknown, mostLines: unknown): string[] {
  const w = count(width, 1);
  const limit = count(mostLines, 0);
  const paragraphs = text.replace(/\r\n/g, "\n").replace(/\r/g, "\n").replace(/\\n/g, "\n").split("\n");
  const lines: string[] = [];
  for (const paragraph of paragraphs) {
    if (lines.length >= limit) break;
    const got = wrapParagraph(paragraph, w, limit - lines.length);
    if (got.length === 0 && paragraph.trim() === "") {
      if (lines.length > 0) lines.push("");
    } else {
      lines.push(...got);
    }
  }
  return lines.slice(0, limit);
}
