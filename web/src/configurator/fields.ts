// What the configurator edits: a layout key chosen by scope, and thirty numeric fields of it.
import type { PrintCard } from "../print-and-play/catalog/cards";
import type { CardTextLayout, LayoutElementName } from "../print-and-play/layout/layoutConfig";
import { normaliseColorName, normaliseKindName, normaliseRarityName } from "../print-and-play/layout/names";

export type Scope = "exact" | "type" | "color" | "all";
export const SCOPES: { value: Scope; label: string }[] = [
  { value: "exact", label: "Exact Frame" },
  { value: "type", label: "All of Kind" },
  { value: "color", label: "All of Color" },
  { value: "all", label: "Global" },
];
export const KIND_CHOICES = ["*", "Hero", "Unit", "Skill", "Program", "Gear", "Legend", "Relic", "Rod"];
export const COLOR_CHOICES = ["*", "Blue", "Green", "Red", "Yellow", "Grey"];
export const RARITY_CHOICES = ["*", "Common", "Uncommon", "Rare", "Epic", "Iconic", "Secret", "Starter Deck", "Unassigned"];

export const kindEditable = (scope: Scope) => scope === "exact" || scope === "type";
export const colorEditable = (scope: Scope) => scope === "exact" || scope === "color";
export const rarityEditable = (scope: Scope) => scope === "exact";

export interface EditableField {
  group: string;
  path: string;
  label: string;
}

const group = (name: string, element: LayoutElementName, fields: [string, string][]): EditableField[] =>
  fields.map(([property, label]) => ({ group: name, path: `${element}.${property}`, label }));
const position = (prefix = ""): [string, string][] => [["x", `${prefix}X`], ["y", `${prefix}Y`]];

export const editableLayoutFields: EditableField[] = [
  ...group("Title", "title", [...position(), ["fontSize", "Size"], ["fontWeight", "Weight"]]),
  ...group("Subtitle", "subtitle", [...position(), ["fontSize", "Size"], ["fontWeight", "Weight"]]),
  ...group("Tags", "tags", [...position(), ["fontSize", "Size"], ["fontWeight", "Weight"]]),
  ...group("Rules", "rules", [
    ...position(),
    ["fontSize", "Size"],
    ["lineHeight", "Line Height"],
    ["maxLines", "Max Lines"],
    ["maxCharsPerLine", "Chars / Line"],
  ]),
  ...group("Stats", "kind", [...position("Kind "), ["fontSize", "Kind Size"], ["fontWeight", "Kind Weight"]]),
  ...group("Stats", "cost", position("Cost ")),
  ...group("Stats", "ram", position("Ram ")),
  ...group("Stats", "power", position("Power ")),
  ...group("Stats", "zelnik", position("Zelnik ")),
];

export type FormValues = Record<string, number>;

export function splitPath(path: string): [LayoutElementName, string] {
  const dot = path.indexOf(".");
  return [path.slice(0, dot) as LayoutElementName, path.slice(dot + 1)];
}

export function fieldValue(layout: Partial<CardTextLayout>, path: string): unknown {
  const [element, property] = splitPath(path);
  return (layout[element] as Record<string, unknown> | undefined)?.[property];
}

export function readLayoutFields(layout: Partial<CardTextLayout>): FormValues {
  return Object.fromEntries(
    editableLayoutFields.map(({ path }) => {
      const v = fieldValue(layout, path);
      return [path, typeof v === "number" && Number.isFinite(v) ? v : 0];
    }),
  );
}

export function layoutKeyFor(
  scope: Scope,
  sample: Pick<PrintCard, "kind" | "color" | "rarity"> | undefined,
  kind: string,
  color: string,
  rarity: string,
): string {
  const k = normaliseKindName(kind === "*" ? sample?.kind : kind);
  const c = normaliseColorName(color === "*" ? sample?.color : color);
  const r = normaliseRarityName(rarity === "*" ? sample?.rarity : rarity);
  if (scope === "type") return `${k}|*|*`;
  if (scope === "color") return `*|${c}|*`;
  if (scope === "all") return "*|*|*";
  return `${k}|${c}|${r}`;
}

/** A field's typed text as a number: empty is 0, and text that is no number keeps the old value. */
export function typedNumber(text: string, previous: number): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : previous;
}
