// The card text layout: a default block, overrides by layout key ("Kind|Color|Rarity", each part
// a name or "*"), and a global offset; and how one card's layout is resolved from them.
import { cardNames } from "./names";

export interface TextElement {
  x?: number;
  y?: number;
  fontSize?: number;
  color?: string;
  fontWeight?: number;
  uppercase?: boolean;
  lineHeight?: number;
  maxLines?: number;
  maxCharsPerLine?: number;
  anchor?: string;
  separator?: string;
}

export const LAYOUT_ELEMENTS = ["title", "subtitle", "rules", "kind", "cost", "ram", "power", "zelnik", "tags"] as const;
export type LayoutElementName = (typeof LAYOUT_ELEMENTS)[number];
export type CardTextLayout = Record<LayoutElementName, TextElement>;
export type LayoutEntry = Partial<Record<LayoutElementName, Record<string, unknown>>>;

export interface TextLayoutConfig {
  default: CardTextLayout;
  overrides: Record<string, LayoutEntry>;
  globalOffset: { x: number; y: number };
}

const NUMERIC_PROPERTIES = new Set(["x", "y", "fontSize", "fontWeight", "lineHeight", "maxLines", "maxCharsPerLine"]);

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/**
 * A number from a layout file. Hand-edited files write "96" as often as 96: such text is read as
 * the number, so positions are added, never concatenated. Anything else is no number.
 */
export function layoutNumber(v: unknown): number | undefined {
  if (typeof v === "number") return Number.isFinite(v) ? v : undefined;
  if (typeof v !== "string" || v.trim() === "") return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
}

function mergeElement(name: LayoutElementName | null, into: TextElement, from: Record<string, unknown>): TextElement {
  const out: Record<string, unknown> = { ...into };
  if (name === "tags") {
    // Only well-typed properties count for the tag line; startX is the older name of x.
    for (const key of ["x", "y", "fontSize", "fontWeight"]) if (typeof from[key] === "number") out[key] = from[key];
    if (typeof from.startX === "number") out.x = from.startX;
    for (const key of ["color", "separator"]) if (typeof from[key] === "string") out[key] = from[key];
    if (typeof from.uppercase === "boolean") out.uppercase = from.uppercase;
    return out as TextElement;
  }
  for (const [key, value] of Object.entries(from)) {
    // The file is data: assigning its "__proto__" would replace the element's prototype.
    if (key === "__proto__") continue;
    if (!NUMERIC_PROPERTIES.has(key)) {
      out[key] = value;
      continue;
    }
    const n = layoutNumber(value);
    if (n !== undefined) out[key] = n;
  }
  return out as TextElement;
}

function mergeEntry(layout: CardTextLayout, entry: unknown, isDefault: boolean): CardTextLayout {
  if (!isObject(entry)) return layout;
  const out = { ...layout };
  for (const name of LAYOUT_ELEMENTS) {
    const from = entry[name];
    if (isObject(from)) out[name] = mergeElement(isDefault ? null : name, out[name] ?? {}, from);
  }
  return out;
}

/** One step of the resolution: the entry's properties replace the layout's, element by element. */
export const mergeLayoutEntry = (layout: CardTextLayout, entry: unknown) => mergeEntry(layout, entry, false);

const emptyLayout = (): CardTextLayout =>
  Object.fromEntries(LAYOUT_ELEMENTS.map((name) => [name, {}])) as unknown as CardTextLayout;

function resolveParts(config: TextLayoutConfig, k: string, c: string, r: string, skip?: string): CardTextLayout {
  // Narrower keys win: naming the kind beats leaving it open; rarity beats colour within a half.
  const keys = [`*|*|*`, `*|${c}|*`, `*|*|${r}`, `*|${c}|${r}`, `${k}|*|*`, `${k}|${c}|*`, `${k}|*|${r}`, `${k}|${c}|${r}`];
  // The default block is taken whole; the tag line's narrower rule is for override entries.
  let layout = mergeEntry(emptyLayout(), config.default, true);
  const overrides = isObject(config.overrides) ? config.overrides : {};
  for (const key of keys) {
    if (key === skip || !Object.hasOwn(overrides, key)) continue;
    layout = mergeLayoutEntry(layout, overrides[key]);
  }
  return layout;
}

export function resolveCardLayout(config: TextLayoutConfig, card: { kind?: string; color?: string; rarity?: string }): CardTextLayout {
  const { kind, color, rarity } = cardNames(card);
  return resolveParts(config, kind, color, rarity);
}

/** The layout a key yields, its parts used as written; `leaveOut` names an entry to skip. */
export function resolveLayoutForKey(config: TextLayoutConfig, key: string, leaveOut?: string): CardTextLayout {
  const [k = "*", c = "*", r = "*"] = key.split("|");
  return resolveParts(config, k, c, r, leaveOut);
}

/** The stored copy counts only as a whole configuration; anything else leaves the built-in one. */
export function isWholeConfig(v: unknown): v is TextLayoutConfig {
  return isObject(v) && isObject(v.default) && isObject(v.overrides);
}

export function globalOffsetOf(config: TextLayoutConfig): { x: number; y: number } {
  const g: Record<string, unknown> = isObject(config.globalOffset) ? config.globalOffset : {};
  return { x: layoutNumber(g.x) ?? 0, y: layoutNumber(g.y) ?? 0 };
}
