import { describe, expect, it } from "vitest";
import type { PrintCard } from "../src/print-and-play/catalog/cards";
import builtIn from "../src/print-and-play/config/text-layouts.json";
import type { TextLayoutConfig } from "../src/print-and-play/layout/layoutConfig";
import { chooseFrame, costBadgeUrl, frameUrl, ramBadgeUrl, ZELNIK_NONE_URL } from "../src/print-and-play/render/assets";
import { fetchCardArt } from "../src/print-and-play/render/cardArt";
import { cardAssetUrls, renderCardCanvas, type RenderEnv } from "../src/print-and-play/render/cardCanvas";
import { renderCardPreview } from "../src/print-and-play/render/preview";
import { formatCostText, formatPowerText, formatRamText, tagLineText, wrapRulesText } from "../src/print-and-play/render/textRules";
import { canvasFactory, fakeLoader, type FakeCanvas } from "./fakeCanvas";

const layout = (): TextLayoutConfig => ({ ...structuredClone(builtIn), globalOffset: { x: 0, y: 0 } }) as TextLayoutConfig;
const card = (fields: Partial<PrintCard> = {}): PrintCard => ({
  id: "c1",
  name: "Ember Drake",
  text: "",
  cardTextLines: [],
  kind: "Unit",
  color: "Blue",
  rarity: "Rare",
  tags: [],
  ...fields,
});

describe("frame choice", () => {
  it.each([
    [{ kind: "Unit", color: "Grey", rarity: "Rare" }, ["Frame_UnitGrey_Common.png"], "Frame_UnitGrey_Common.png"],
    [{ kind: "Legend", color: "Blue", rarity: "Common" }, ["Frame_LegendBlue_Unassigned.png", "Frame_LegendBlue_Rare.png"], "Frame_LegendBlue_Unassigned.png"],
    [{ kind: "Gear", color: "Purple", rarity: "Rare" }, ["Frame_GearGreen_Rare.png", "Frame_GearBlue_Common.png"], "Frame_GearBlue_Common.png"],
    [{ kind: "Legend", color: "Red", rarity: "Starter Deck" }, ["Frame_LegendRed_Starter Deck.png"], "Frame_LegendRed_Starter Deck.png"],
    [{ kind: "Hero", color: "Blue", rarity: "Rare" }, ["Frame_UnitBlue_Rare.png"], undefined],
  ])("%o with %o present takes %s", async (names, present, want) => {
    const { load } = fakeLoader(present.map((f) => `/print-and-play/Assets/Frames/png/${f}`));
    const frame = await chooseFrame(names, load);
    expect(frame?.url.split("/").pop()).toBe(want);
  });

  it("tries the card's own colour, then Blue, Green, Red, Yellow and Grey", async () => {
    const { load, asked } = fakeLoader([]);
    await chooseFrame({ kind: "Gear", color: "Purple", rarity: "Epic" }, load);
    expect(asked.slice(0, 4)).toEqual([
      frameUrl("Gear", "Purple", "Epic"),
      frameUrl("Gear", "Purple", "Unassigned"),
      frameUrl("Gear", "Purple", "Common"),
      frameUrl("Gear", "Blue", "Epic"),
    ]);
    expect(asked).toHaveLength(18);
    expect(asked.every((u) => u.includes("Frame_Gear"))).toBe(true);
  });
});

describe("card numbers", () => {
  it.each([
    [formatCostText, 3, "03"],
    [formatCostText, 0, "00"],
    [formatCostText, 12, "12"],
    [formatCostText, -1, "-1"],
    [formatCostText, 9.9, "09"],
    [formatCostText, undefined, "-"],
    [formatCostText, Number.NaN, "-"],
    [formatRamText, 2, "x2"],
    [formatRamText, 2.7, "x2"],
    [formatRamText, undefined, "x-"],
  ])("%o(%o) is %o", (format, n, want) => {
    expect(format(n)).toBe(want);
  });

  it.each([
    ["Legend", 0, undefined],
    ["Legend", 3, "03"],
    ["Gear", 2, "+2"],
    ["Gear", 0, "+0"],
    ["Gear", -1, "-1"],
    ["Unit", 5, "05"],
    ["Unit", 12, "12"],
    ["Unit", undefined, undefined],
  ])("power of a %s with strength %o is %o", (kind, strength, want) => {
    expect(formatPowerText({ kind, strength })).toBe(want);
  });
});

describe("tag line", () => {
  it.each([
    [["Action", " Street ", "", "guard"], {}, "STREET"],
    [["Street", "Chromed", "Netrunner"], {}, "STREET | NETRUNNER"],
    [["Street", "Netrunner"], { uppercase: false, separator: " / " }, "Street / Netrunner"],
    [["Street", "Netrunner"], { separator: undefined }, "STREET | NETRUNNER"],
    [["PLAY", "defeated"], {}, ""],
  ])("%o with %o gives %o", (tags, element, want) => {
    const tagsElement = { ...builtIn.default.tags, ...element };
    expect(tagLineText(tags, tagsElement)).toBe(want);
  });
});

describe("rules wrapping", () => {
  const word95 = "w".repeat(95);
  it.each([
    ["two sentences around an empty line", "First one.\n\nSecond one.", 40, 7, ["First one.", "", "Second one."]],
    ["an empty paragraph at the start", "\nOnly line.", 40, 7, ["Only line."]],
    ["a long word", word95, 40, 7, ["w".repeat(40), "w".repeat(40), "w".repeat(15)]],
    ["a long word past the budget", word95, 40, 2, ["w".repeat(40), "w".repeat(40)]],
    ["a final line break", "Done.\n", 40, 7, ["Done.", ""]],
    ["a written backslash-n", "Done.\\nNext", 40, 7, ["Done.", "Next"]],
    ["carriage returns", "a\r\nb\rc", 40, 7, ["a", "b", "c"]],
    ["nine paragraphs", "1\n2\n3\n4\n5\n6\n7\n8\n9", 40, 7, ["1", "2", "3", "4", "5", "6", "7"]],
    ["words filling lines", "aa bb  cc\tdd ee", 5, 7, ["aa bb", "cc dd", "ee"]],
    ["width 0 wraps at one character", "ab c", 0, 3, ["a", "b", "c"]],
    ["no line budget", "abc", 40, 0, []],
  ])("%s", (_, text, width, lines, want) => {
    expect(wrapRulesText(text, width, lines)).toEqual(want);
  });
});

const FRAMES = "/print-and-play/Assets/Frames/png/";
function env(present: string[], size?: [number, number], opts: { noContext?: boolean } = {}) {
  const canvases = canvasFactory(opts);
  const assets = fakeLoader(present, size);
  const art = fakeLoader(["blob:art"], [400, 800]);
  const e: RenderEnv = { createCanvas: canvases.create, loadAsset: assets.load, loadArt: art.load };
  return { env: e, made: canvases.made, assets };
}
const texts = (c: FakeCanvas) => c.ctx.texts.map((t) => t.text);

describe("drawing a card", () => {
  // What a drawing worker fetches ahead must be what the card then asks for.
  it.each([
    ["no badges", {}],
    ["every badge", { cost: 3, ram: 2, zelniks: 1 }],
    ["a cost alone, in grey", { cost: 0, color: "none", kind: "Gear", rarity: "" }],
  ] as [string, Partial<PrintCard>][])("asks first for the frames and badges it is told to fetch ahead: %s", async (_, fields) => {
    const c = card(fields);
    const everything = fakeLoader([]);
    await renderCardCanvas(c, undefined, layout(), { ...env([]).env, loadAsset: everything.load });
    const { env: e, assets } = env(everything.asked);
    await renderCardCanvas(c, undefined, layout(), e);
    expect(assets.asked).toEqual(cardAssetUrls(c));
  });

  it("draws a framed card in order: art, band, frame, badges, texts", async () => {
    const { env: e, made } = env([`${FRAMES}Frame_UnitBlue_Rare.png`, costBadgeUrl("Blue"), ramBadgeUrl("Blue"), ZELNIK_NONE_URL]);
    const c = card({ cost: 3, ram: 2, zelniks: 1, strength: 5, subtitle: "Sky", tags: ["Beast", "Play"], text: "Flies." });
    await renderCardCanvas(c, "blob:art", layout(), e);
    const [canvas] = made as FakeCanvas[];
    expect([canvas.width, canvas.height]).toEqual([815, 1110]);
    // Art 400x800 covers 815x1110: factor 2.0375, 815x1630 drawn at 0, -260.
    expect(canvas.ctx.images.map((i) => (i.image as { url: string }).url)).toEqual([
      "blob:art",
      `${FRAMES}Frame_UnitBlue_Rare.png`,
      ZELNIK_NONE_URL,
      ramBadgeUrl("Blue"),
      costBadgeUrl("Blue"),
    ]);
    expect(canvas.ctx.images[0].args).toEqual([0, -260, 815, 1630]);
    expect(canvas.ctx.rects[0]).toEqual({ fill: "rgba(0, 0, 0, 0.75)", args: [0, 594, 815, 516] });
    expect(texts(canvas)).toEqual(["EMBER DRAKE", "Sky", "BEAST", "Flies.", "UNIT", "03", "x2", "05"]);
    const byText = Object.fromEntries(canvas.ctx.texts.map((t) => [t.text, t]));
    expect(byText["EMBER DRAKE"]).toMatchObject({ x: 96, y: 651, font: "700 52px BlenderProBold", align: "left", baseline: "alphabetic", stroke: "#000000" });
    expect(byText.UNIT).toMatchObject({ x: 679, y: 88, align: "center", baseline: "middle", stroke: "#ffffff", fill: "#0b0710" });
    expect(byText["x2"]).toMatchObject({ x: 715, y: 153, font: "700 42px BlenderProBold" });
  });

  it("draws a card without frame on 832x1120 with the placeholder and centred badges", async () => {
    const { env: e, made } = env([costBadgeUrl("Grey")]);
    await renderCardCanvas(card({ kind: "Hero", color: "Grey", name: "", cost: 1, artName: " drake-01 " }), undefined, layout(), e);
    const [canvas] = made as FakeCanvas[];
    expect([canvas.width, canvas.height]).toEqual([832, 1120]);
    expect(canvas.ctx.rects[0].fill).toMatchObject({ kind: "gradient", args: [0, 0, 832, 1120], stops: [[0, "#2b3340"], [1, "#3f4b5e"]] });
    expect(canvas.ctx.texts.slice(0, 2)).toMatchObject([
      { text: "MISSING ART", x: 416, y: 1120 * 0.48, font: "700 48px BlenderProBold", fill: "#f8f8f8", baseline: "middle" },
      { text: "drake-01", y: 1120 * 0.58, font: "500 30px BlenderProBook" },
    ]);
    expect(canvas.ctx.images[0].args).toEqual([8, 5]);
    expect(texts(canvas)).toContain("UNNAMED CARD");
  });

  it("lets the art show through the power box of a Legend without power", async () => {
    const { env: e, made } = env([`${FRAMES}Frame_LegendRed_Rare.png`]);
    await renderCardCanvas(card({ kind: "Legend", color: "Red", strength: 0 }), undefined, layout(), e);
    const [canvas, kept] = made as FakeCanvas[];
    expect(kept.ctx.images[0].image).toBe(canvas);
    expect(canvas.ctx.ops.filter((op) => op === "clip")).toHaveLength(1);
    expect(canvas.ctx.images.at(-1)?.image).toBe(kept);
    expect(texts(canvas)).not.toContain("00");
  });

  it("moves every text by the global offset, reading hand-edited numbers as numbers", async () => {
    const config = layout();
    config.globalOffset = { x: 10, y: "-5" as unknown as number };
    config.overrides["*|*|*"].title = { x: "96", y: 651, fontSize: 52 };
    const { env: e, made } = env([]);
    await renderCardCanvas(card({ text: "a\nb" }), undefined, config, e);
    const canvas = made[0] as FakeCanvas;
    const byText = Object.fromEntries(canvas.ctx.texts.map((t) => [t.text, t]));
    expect(byText["EMBER DRAKE"]).toMatchObject({ x: 106, y: 646 });
    expect([byText.a.y, byText.b.y]).toEqual([773, 811]);
    expect(canvas.ctx.rects[1].args[1]).toBe(594);
  });

  it("fails without a drawing context", async () => {
    const { env: e } = env([], undefined, { noContext: true });
    await expect(renderCardCanvas(card(), undefined, layout(), e)).rejects.toThrow("Unable to create canvas context");
  });
});

function artDeps(answers: Record<string, unknown>) {
  const calls: Record<string, unknown>[] = [];
  const revoked: string[] = [];
  let n = 0;
  return {
    calls,
    revoked,
    deps: {
      invoke: async (_: string, args: Record<string, unknown>) => {
        calls.push(args);
        const a = answers[args.artName as string];
        if (a instanceof Error) throw a.message;
        return a;
      },
      createUrl: () => `blob:${++n}`,
      revokeUrl: (url: string) => void revoked.push(url),
    },
  };
}

describe("card art", () => {
  it("fetches each distinct art name once, in order, for the selected game", async () => {
    const { deps, calls } = artDeps({ a: "/9j/", b: null, c: new Error("notLoggedIn"), d: "" });
    const cards = [
      { id: "1", artName: " a " },
      { id: "2", artName: "b" },
      { id: "3", artName: "a" },
      { id: "4" },
      { id: "5", artName: "c" },
      { id: "6", artName: "d" },
    ];
    const urls = await fetchCardArt(cards, "http://game.test//", "harrowgate", deps);
    expect(calls).toEqual(["a", "b", "c", "d"].map((artName) => ({ apiUri: "http://game.test", artName, size: "md", gameId: "harrowgate" })));
    expect([...urls]).toEqual([["1", "blob:1"], ["3", "blob:1"]]);
  });

  it("releases the art of a preview also when drawing fails", async () => {
    const { deps, revoked } = artDeps({ a: "/9j/" });
    const canvases = canvasFactory({ noContext: true });
    const render = { createCanvas: canvases.create, loadAsset: fakeLoader([]).load, loadArt: fakeLoader([]).load };
    const pipeline = { loadFonts: async () => {}, loadLayout: async () => layout(), art: deps, render };
    await expect(renderCardPreview({ card: card({ artName: "a" }), apiBaseUrl: "http://g" }, pipeline)).rejects.toThrow("Unable to create canvas context");
    expect(revoked).toEqual(["blob:1"]);
  });
});
