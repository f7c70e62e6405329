import { describe, expect, it } from "vitest";
import { editableLayoutFields, layoutKeyFor, readLayoutFields, typedNumber, type Scope } from "../src/configurator/fields";
import { applyKeyPatch, buildKeyPatch } from "../src/configurator/patch";
import builtIn from "../src/print-and-play/config/text-layouts.json";
import { resolveLayoutForKey, type TextLayoutConfig } from "../src/print-and-play/layout/layoutConfig";

const config = () => ({ ...structuredClone(builtIn), globalOffset: { x: 0, y: 0 } }) as TextLayoutConfig;
const blueRareUnit = { kind: "Unit" as const, color: "Blue", rarity: "Rare" };
const formFor = (c: TextLayoutConfig, key: string) => readLayoutFields(resolveLayoutForKey(c, key));
const save = (c: TextLayoutConfig, key: string, form = formFor(c, key)) => applyKeyPatch(c, key, buildKeyPatch(c, key, form).patch);

describe("layout keys and fields", () => {
  it.each([
    ["exact", "*", "*", "*", "Unit|Blue|Rare"],
    ["exact", "Legend", "*", "Starter Deck", "Legend|Blue|Starter Deck"],
    ["type", "*", "Red", "Epic", "Unit|*|*"],
    ["color", "Gear", "*", "Epic", "*|Blue|*"],
    ["all", "Gear", "Red", "Epic", "*|*|*"],
  ] as [Scope, string, string, string, string][])("scope %s with %s/%s/%s gives %s", (scope, k, c, r, want) => {
    expect(layoutKeyFor(scope, blueRareUnit, k, c, r)).toBe(want);
  });

  it("names an empty sample's parts Unit, Grey and Unassigned", () => {
    expect(layoutKeyFor("exact", { kind: "" as never, color: "", rarity: "" }, "*", "*", "*")).toBe("Unit|Grey|Unassigned");
  });

  it("reads the thirty fields, 0 where a layout has no number", () => {
    const form = formFor(config(), "Unit|Blue|Rare");
    expect(editableLayoutFields).toHaveLength(30);
    expect(form).toMatchObject({ "ram.x": 715, "kind.x": 679, "zelnik.y": 212, "rules.maxLines": 7 });
    expect(readLayoutFields({ title: { x: "9" as never } })["title.x"]).toBe(0);
  });

  it.each([
    ["12", 5, 12],
    ["", 5, 0],
    ["abc", 5, 5],
    ["-", 5, 5],
  ])("typing %o over %o gives %o", (text, previous, want) => {
    expect(typedNumber(text, previous)).toBe(want);
  });
});

describe("saving a key", () => {
  it("drops an exact key that differs from nothing", () => {
    const { patch } = buildKeyPatch(config(), "Unit|Blue|Rare", formFor(config(), "Unit|Blue|Rare"));
    expect(patch).toEqual({});
    const withEntry = config();
    withEntry.overrides["Unit|Blue|Rare"] = { cost: { x: 116 } };
    expect(save(withEntry, "Unit|Blue|Rare").overrides).not.toHaveProperty(["Unit|Blue|Rare"]);
  });

  it("stores only the changed number for a kind, and takes it from the entries the key covers", () => {
    const c = config();
    c.overrides["Unit|Blue|Rare"] = { kind: { x: 1, y: 2 } };
    c.overrides["Unit|Red|*"] = { kind: { x: 3 } };
    const form = { ...formFor(c, "Unit|*|*"), "kind.x": 700 };
    const out = save(c, "Unit|*|*", form);
    expect(out.overrides["Unit|*|*"]).toEqual({ kind: { x: 700 } });
    expect(out.overrides["Unit|Blue|Rare"]).toEqual({ kind: { y: 2 } });
    expect(out.overrides).not.toHaveProperty(["Unit|Red|*"]);
    expect(out.overrides["Gear|*|*"]).toEqual({ kind: { x: 675 } });
    expect(c.overrides["Unit|*|*"]).toEqual({ kind: { x: 679 } });
  });

  it("rewrites the global key and removes the entries it now holds whole", () => {
    const out = save(config(), "*|*|*");
    expect(Object.keys(out.overrides).sort()).toEqual(["*|*|*", "*|Blue|Rare", "*|Green|Rare", "Program|Green|Rare"]);
    expect(out.overrides["*|*|*"]).toEqual(builtIn.overrides["*|*|*"]);
  });

  it("drops what a hand-written entry held beyond the numbers", () => {
    const c = config();
    c.overrides["Gear|*|*"] = { kind: { x: 675, color: "#ff0000" } };
    expect(save(c, "Gear|*|*").overrides["Gear|*|*"]).toEqual({ kind: { x: 675 } });
  });

  it("takes the tag line's older x name along with x", () => {
    const c = config();
    c.overrides["Unit|*|*"] = { kind: { x: 679 }, tags: { startX: 10 } };
    const out = save(c, "*|*|*", { ...formFor(c, "*|*|*"), "tags.x": 120 });
    expect(out.overrides).not.toHaveProperty(["Unit|*|*"]);
    expect(resolveLayoutForKey(out, "Unit|Blue|Rare").tags.x).toBe(120);
  });

  it("fills fields the form lacks from what the key inherits", () => {
    const { layout, patch } = buildKeyPatch(config(), "Unit|Blue|Rare", { "title.x": Number.NaN });
    expect(layout.title.x).toBe(96);
    expect(patch).toEqual({});
  });
});
