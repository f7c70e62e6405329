// Cards of the account's catalogue as print-and-play draws them.
import { isRecord, normaliseKey, pickField, pickFlag, pickList, pickNumber, pickRecord, pickText, textNumber, titleCaseWords, type JsonRecord } from "./readers";
import { UNASSIGNED_RARITY } from "./texts";

export type CardKind = "Hero" | "Unit" | "Skill" | "CardBack" | "Rod" | "Relic" | "Legend" | "Gear" | "Program";

export interface PrintCard {
  id: string;
  name: string;
  subtitle?: string;
  text: string;
  cardTextLines: string[];
  kind: CardKind;
  /** Grey, Yellow, Purple, Red, Blue, Green, or another colour name in title case. */
  color: string;
  rarity: string;
  tags: string[];
  cost?: number;
  ram?: number;
  zelniks?: number;
  strength?: number;
  artName?: string;
  set?: string;
  status?: undefined;
  notes?: string;
}

const KIND_BY_TYPE_FLAG = new Map<number, CardKind>([
  [1, "Legend"],
  [2, "Unit"],
  [4, "Gear"],
  [8, "Program"],
]);
const KIND_BY_TYPE_NAME = new Map<string, CardKind>([
  ["legend", "Legend"],
  ["unit", "Unit"],
  ["gear", "Gear"],
  ["program", "Program"],
]);
const GENERIC_KINDS: CardKind[] = ["Hero", "Unit", "Skill", "CardBack", "Rod", "Relic", "Legend", "Gear", "Program"];
const KIND_BY_NUMBER = new Map<number, CardKind>(GENERIC_KINDS.map((k, i) => [i, k]));
const KIND_BY_NAME = new Map<string, CardKind>(GENERIC_KINDS.map((k) => [k.toLowerCase(), k]));

const COLOR_BY_NUMBER = new Map<number, string>(["Grey", "Yellow", "Purple", "Red", "Blue", "Green"].map((c, i) => [i, c]));
const COLOR_BY_NAME = new Map<string, string>([
  ...["none", "grey", "gray", "colorless", "colourless"].map((n): [string, string] => [n, "Grey"]),
  ...["Yellow", "Purple", "Red", "Blue", "Green"].map((c): [string, string] => [c.toLowerCase(), c]),
]);

/** A number, or a non-blank text that reads as one. */
function numberOf(v: unknown): number | undefined {
  if (typeof v === "number") return v;
  return typeof v === "string" ? textNumber(v) : undefined;
}

function fromTables<T>(v: unknown, byNumber: Map<number, T>, byName: Map<string, T>): T | undefined {
  const n = numberOf(v);
  if (n !== undefined && Number.isInteger(n) && byNumber.has(n)) return byNumber.get(n);
  return typeof v === "string" ? byName.get(normaliseKey(v)) : undefined;
}

export function kindOf(card: JsonRecord): CardKind {
  const type = pickField(card, "cardTypeEnum", "CardTypeEnum", "cardType", "CardType", "typeDisplayName", "TypeDisplayName");
  return (
    fromTables(type, KIND_BY_TYPE_FLAG, KIND_BY_TYPE_NAME) ??
    fromTables(pickField(card, "kind", "Kind"), KIND_BY_NUMBER, KIND_BY_NAME) ??
    "Unit"
  );
}

export function colorOf(card: JsonRecord): string {
  const v = pickField(card, "color", "Color");
  const n = numberOf(v);
  if (n !== undefined && Number.isInteger(n) && COLOR_BY_NUMBER.has(n)) return COLOR_BY_NUMBER.get(n) as string;
  if (typeof v !== "string") return "Grey";
  return COLOR_BY_NAME.get(normaliseKey(v)) ?? (titleCaseWords(v) || "Grey");
}

export function strengthOf(card: JsonRecord, kind: CardKind): number | undefined {
  const base = () => pickNumber(card, "basePower", "BasePower", "power", "Power", "strength", "Strength");
  const modifier = () => pickNumber(card, "powerModifier", "PowerModifier");
  const attack = () => pickNumber(card, "attack", "Attack");
  const health = () => pickNumber(card, "health", "Health");
  if (kind === "Gear") return modifier() ?? attack() ?? base();
  if (kind === "Legend" || kind === "Unit") return base() ?? health() ?? attack();
  return undefined;
}

const ramOf = (card: JsonRecord, ...keys: string[]) => pickNumber(pickRecord(card, ...keys), "amount", "Amount") ?? 0;

/** Nothing for a record without an id or a name. */
export function toPrintCard(card: unknown): PrintCard | undefined {
  if (!isRecord(card)) return undefined;
  const id = pickText(pickRecord(card, "identifier", "Identifier"), "identifier", "Identifier");
  const name = pickText(card, "name", "Name");
  if (id === undefined || name === undefined) return undefined;
  const kind = kindOf(card);
  const text = pickText(card, "text", "Text") ?? "";
  const ram = ramOf(card, "ram1", "Ram1") + ramOf(card, "ram2", "Ram2");
  return {
    id,
    name,
    subtitle: pickText(card, "subtitle", "Subtitle"),
    text,
    cardTextLines: text
      .split(/\r\n|\r|\n/)
      .map((line) => line.trim())
      .filter((line) => line !== ""),
    kind,
    color: colorOf(card),
    rarity: pickText(card, "rarity", "Rarity") ?? UNASSIGNED_RARITY,
    tags: pickList(card, "subtypes", "Subtypes", "tags", "Tags"),
    cost: pickNumber(card, "numericCost", "NumericCost", "cost", "Cost"),
    ram: ram > 0 ? ram : undefined,
    zelniks: pickFlag(card, "canBeZelniked", "CanBeZelniked") ? 1 : undefined,
    strength: strengthOf(card, kind),
    artName: pickText(card, "artName", "ArtName"),
    set: pickText(card, "set", "Set"),
    status: undefined,
    notes: pickText(card, "notes", "Notes"),
  };
}

/** The data-update event of a decoded envelope, when it is one. */
export function dataUpdateOf(envelope: unknown): JsonRecord | undefined {
  const event = isRecord(envelope) ? envelope.serverEvent : undefined;
  return isRecord(event) && event.$type === "DataUpdatedEvent" ? event : undefined;
}

/** The card list of a data-update event, when it carries one. */
export function catalogueOf(envelope: unknown): unknown[] | undefined {
  const cardData = dataUpdateOf(envelope)?.cardData;
  const cards = isRecord(cardData) ? cardData.cards : undefined;
  return Array.isArray(cards) ? cards : undefined;
}

const LICENSED_VARIANT = "fluxmoren";
const variantOf = (card: unknown) => pickText(card, "variant", "Variant")?.toLowerCase();

export function extractPrintCards(envelope: unknown): PrintCard[] {
  const cards = catalogueOf(envelope) ?? [];
  // A catalogue that holds the licensed game's cards prints only those.
  const kept = cards.some((c) => variantOf(c) === LICENSED_VARIANT) ? cards.filter((c) => variantOf(c) === LICENSED_VARIANT) : cards;
  return kept.map(toPrintCard).filter((c): c is PrintCard => c !== undefined);
}
