// The kind, colour and rarity names that layout keys and asset file names are built from.
const upperFirst = (s: string) => (s === "" ? s : s[0].toUpperCase() + s.slice(1));
const capitalise = (s: string) => upperFirst(s.toLowerCase());

export function normaliseKindName(kind: string | undefined): string {
  const t = (kind ?? "").trim();
  return t === "" ? "Unit" : capitalise(t);
}

const GREY_NAMES = new Set(["gray", "none", "colorless", "colourless"]);

export function normaliseColorName(color: string | undefined): string {
  const t = (color ?? "").trim().toLowerCase();
  if (t === "") return "Grey";
  return GREY_NAMES.has(t) ? "Grey" : upperFirst(t);
}

export function normaliseRarityName(rarity: string | undefined): string {
  const t = (rarity ?? "").trim();
  if (t === "") return "Unassigned";
  if (t.toLowerCase() === "starterdeck") return "Starter Deck";
  return t
    .split(" ")
    .filter((w) => w !== "")
    .map(capitalise)
    .join(" ");
}

export interface CardNames {
  kind: string;
  color: string;
  rarity: string;
}

export function cardNames(card: { kind?: string; color?: string; rarity?: string }): CardNames {
  return {
    kind: normaliseKindName(card.kind),
    color: normaliseColorName(card.color),
    rarity: normaliseRarityName(card.rarity),
  };
}
