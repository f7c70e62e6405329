// Where the card images and fonts live in the page's own assets, and which frame a card gets.
import type { CardNames } from "../layout/names";

export const ASSETS = "/print-and-play/Assets";
export const frameUrl = (kind: string, color: string, rarity: string) =>
  `${ASSETS}/Frames/png/Frame_${kind}${color}_${rarity}.png`;
export const costBadgeUrl = (color: string) => `${ASSETS}/Cost/png/Cost_${color}.png`;
export const ramBadgeUrl = (color: string) => `${ASSETS}/Ram/png/Ram_${color}.png`;
export const zelnikUrl = (color: string) => `${ASSETS}/Zelnik/png/Zelnik_${color}.png`;
export const ZELNIK_NONE_URL = `${ASSETS}/Zelnik/png/Zelnik_None.png`;

export const CARD_FONTS = [
  { family: "BlenderProBook", file: "blender-pro-book.ttf" },
  { family: "BlenderProMedium", file: "blender-pro-medium.ttf" },
  { family: "BlenderProBold", file: "blender-pro-bold.ttf" },
  { family: "BlenderProHeavy", file: "blender-pro-heavy.ttf" },
] as const;
export const fontUrl = (file: string) => `${ASSETS}/Fonts/${file}`;

const FALLBACK_COLORS = ["Blue", "Green", "Red", "Yellow", "Grey"];

/** Frames to try, best first; the kind never falls back to another kind. */
export function frameCandidates({ kind, color, rarity }: CardNames): string[] {
  const urls = [color, ...FALLBACK_COLORS].flatMap((c) =>
    [rarity, "Unassigned", "Common"].map((r) => frameUrl(kind, c, r)),
  );
  return [...new Set(urls)];
}

/** The first candidate that loads, with its image; nothing when the kind has no frames. */
export async function chooseFrame<T>(names: CardNames, load: (url: string) => Promise<T | undefined>) {
  for (const url of frameCandidates(names)) {
    const image = await load(url);
    if (image !== undefined) return { url, image };
  }
  return undefined;
}
