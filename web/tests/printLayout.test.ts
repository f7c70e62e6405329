import { describe, expect, it } from "vitest";
import builtIn from "../src/print-and-play/config/text-layouts.json";
import { mergeLayoutEntry, resolveCardLayout, resolveLayoutForKey, type TextLayoutConfig } from "../src/print-and-play/layout/layoutConfig";
import { LayoutStore } from "../src/print-and-play/layout/layoutStore";
import { normaliseColorName, normaliseKindName, normaliseRarityName } from "../src/print-and-play/layout/names";

const config = (): TextLayoutConfig => ({ ...structuredClone(builtIn), globalOffset: { x: 0, y: 0 } }) as TextLayoutConfig;

describe("layout names", () => {
  it.each([
    [normaliseKindName, "CardBack", "Cardback"],
    [normaliseKindName, "  legend ", "Legend"],
    [normaliseKindName, "", "Unit"],
    [normaliseKindName, undefined, "Unit"],
    [normaliseColorName, "BLUE", "Blue"],
    [normaliseColorName, "gray", "Grey"],
    [normaliseColorName, "None", "Grey"],
    [normaliseColorName, "colourless", "Grey"],
    [normaliseColorName, undefined, "Grey"],
    [normaliseRarityName, "STARTERDECK", "Starter Deck"],
    [normaliseRarityName, "starter  deck", "Starter Deck"],
    [normaliseRarityName, "EPIC", "Epic"],
    [normaliseRarityName, " ", "Unassigned"],
  ])("%o(%o) is %o", (normalise, input, want) => {
    expect(normalise(input)).toBe(want);
  });
});

describe("layout resolution", () => {
  it("applies the built-in wildcard block to every card, narrower keys winning", () => {
    const unit = resolveCardLayout(config(), { kind: "Unit", color: "Blue", rarity: "Rare" });
    expect(unit.ram).toMatchObject({ x: 715, y: 153, fontSize: 42 });
    expect(unit.kind).toMatchObject({ x: 679, y: 88, fontSize: 26, anchor: "middle" });
    expect(unit.title).toMatchObject({ x: 96, y: 651, fontSize: 52, color: "#f4f6fb", uppercase: true });
    expect(unit.rules).toMatchObject({ x: 96, y: 778, fontSize: 34, lineHeight: 38, maxLines: 7, maxCharsPerLine: 40 });
  });

  it.each([
    [{ kind: "Program", color: "Green", rarity: "Rare" }, "ram", { x: 695 }],
    [{ kind: "Legend", color: "Red", rarity: "Epic" }, "rules", { maxCharsPerLine: 42 }],
    [{ kind: "Legend", color: "Red", rarity: "Epic" }, "kind", { x: 665 }],
    [{ kind: "Hero", color: "Purple", rarity: "Common" }, "kind", { x: 653 }],
  ] as const)("%o gets %s %o", (card, element, want) => {
    expect(resolveCardLayout(config(), card)[element]).toMatchObject(want);
  });

  it("resolves keys from normalised names", () => {
    const c = config();
    c.overrides["*|Grey|Starter Deck"] = { cost: { x: 1 } };
    for (const color of ["none", "gray", undefined]) {
      expect(resolveCardLayout(c, { kind: "Unit", color, rarity: "STARTERDECK" }).cost.x).toBe(1);
    }
  });

  it("leaves out the named key and uses key parts as written", () => {
    const c = config();
    expect(resolveLayoutForKey(c, "Unit|Blue|Rare").ram.x).toBe(715);
    expect(resolveLayoutForKey(c, "Unit|Blue|Rare", "*|Blue|Rare").ram.x).toBe(699);
    expect(resolveLayoutForKey(c, "unit|*|*").kind.x).toBe(653);
  });

  it.each([
    ["startX wins over x", { startX: 100, x: 50 }, { x: 100 }],
    ["a text size is ignored", { fontSize: "40" }, { fontSize: 26 }],
    ["other properties are ignored", { maxLines: 3, color: 5 }, { color: "#e9eefc" }],
  ])("tags entry: %s", (_, tags, want) => {
    const merged = mergeLayoutEntry(resolveLayoutForKey(config(), "x|y|z", "*|*|*"), { tags });
    expect(merged.tags).toMatchObject(want);
    expect(merged.tags).not.toHaveProperty("maxLines");
  });

  it("reads hand-edited numbers written as text as numbers", () => {
    const c = config();
    c.overrides["*|*|*"].title = { x: "96", y: " 651 ", fontSize: "big" };
    const title = resolveCardLayout(c, {}).title;
    expect(title).toMatchObject({ x: 96, y: 651, fontSize: 61 });
    // The tag line's narrower rule is for override entries; the default block is read like the rest.
    c.default.tags = { ...c.default.tags, fontSize: "30" as never };
    expect(resolveLayoutForKey(c, "x|y|z", "*|*|*").tags.fontSize).toBe(30);
  });
});

function store(stored: unknown, builtInOk = true) {
  const calls: string[] = [];
  let fetches = 0;
  const s = new LayoutStore({
    fetchBuiltIn: async () => {
      fetches++;
      return { ok: builtInOk, text: async () => JSON.stringify(builtIn) };
    },
    invoke: async (command, args) => {
      calls.push(command + (args ? ` ${JSON.stringify(args)}` : ""));
      if (command === "print_and_play_load_layout_config") {
        if (stored instanceof Error) throw stored.message;
        return stored;
      }
      return null;
    },
  });
  return { s, calls, fetches: () => fetches };
}

describe("layout store", () => {
  const whole = JSON.stringify({ default: builtIn.default, overrides: {} });
  it.each([
    ["no stored copy", null, 7],
    ["a blank copy", "  ", 7],
    ["a copy that is not JSON", "{", 7],
    ["a copy without overrides", JSON.stringify({ default: builtIn.default }), 7],
    ["a copy whose default is no object", JSON.stringify({ default: 5, overrides: {} }), 7],
    ["a failing read", new Error("Failed to read layout config override: x"), 7],
    ["a whole copy with empty overrides", whole, 0],
  ])("%s", async (_, stored, overrides) => {
    const config = await store(stored).s.loadLayoutConfig();
    expect(Object.keys(config.overrides)).toHaveLength(overrides);
    expect(config.globalOffset).toEqual({ x: 0, y: 0 });
  });

  it("takes no prototype from __proto__ keys in a stored copy", async () => {
    const poisoned = JSON.stringify({ default: builtIn.default, overrides: { "*|*|*": { rules: { y: 7 } } } })
      .replace('"title":{', '"title":{"__proto__":{"polluted":1},')
      .replace('"rules":{"y"', '"rules":{"__proto__":{"polluted":1},"y"');
    const layout = resolveCardLayout(await store(poisoned).s.loadLayoutConfig(), {});
    for (const element of Object.values(layout)) {
      expect(Object.getPrototypeOf(element)).toBe(Object.prototype);
      expect(element).not.toHaveProperty("polluted");
    }
    expect(layout.rules.y).toBe(7);
  });

  it("shares one load, and keeps a failed one", async () => {
    const { s, fetches } = store(null, false);
    const [a, b] = await Promise.allSettled([s.loadLayoutConfig(), s.loadLayoutConfig()]);
    expect(a).toMatchObject({ status: "rejected", reason: new Error("Failed to load layout config") });
    expect(b.status).toBe("rejected");
    await expect(s.loadLayoutConfig()).rejects.toThrow("Failed to load layout config");
    expect(fetches()).toBe(1);
  });

  it("saves the whole configuration and serves it without reading again; a clear reads afresh", async () => {
    const { s, calls, fetches } = store(null);
    const c = await s.getLayoutConfigCopy();
    c.overrides = { "Unit|*|*": { kind: { x: 700 } } };
    await s.saveLayoutConfig(c);
    const saved = JSON.parse(calls[1].slice(calls[1].indexOf(" ") + 1)).configJson as string;
    expect(saved).toBe(JSON.stringify({ default: c.default, overrides: c.overrides, globalOffset: { x: 0, y: 0 } }, null, 2));
    c.overrides = {};
    expect((await s.loadLayoutConfig()).overrides).toEqual({ "Unit|*|*": { kind: { x: 700 } } });
    expect(fetches()).toBe(1);
    await s.clearLayoutConfig();
    expect(Object.keys((await s.loadLayoutConfig()).overrides)).toHaveLength(7);
    expect(fetches()).toBe(2);
  });
});
