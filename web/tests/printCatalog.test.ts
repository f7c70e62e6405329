import { describe, expect, it } from "vitest";
import { colorOf, extractPrintCards, kindOf, strengthOf, toPrintCard, type CardKind } from "../src/print-and-play/catalog/cards";
import { expandDeckCardIds, extractPrintDecks, parseImportedDeck, type PrintDeck } from "../src/print-and-play/catalog/decks";
import { normaliseKey, pickField, pickFlag, pickList, pickNumber, pickText, titleCaseWords } from "../src/print-and-play/catalog/readers";

const dataUpdate = (event: object) => ({ messageId: 0, messageType: 3, serverEvent: { $type: "DataUpdatedEvent", ...event } });

/** A card of the licensed game in the bridge's JSON form. */
const fluxCard = (id: string, extra: object = {}) => ({
  $type: "FluxmorenCardData", numericCost: 3, canBeZelniked: true, color: 2, ram1: { color: 2, amount: 1 }, ram2: { color: 0, amount: 2 },
  basePower: 4, powerModifier: 0, isVariablePower: false, subtitle: " The First ", set: "Core", setNumber: "007", devName: "dev",
  notes: "note", cardTypeEnum: 2, variant: "fluxmoren", identifier: { identifier: ` ${id} `, cosmeticIdentifier: id }, premiumLevel: 0,
  artName: "spark-art", cost: { resources: [] }, name: "Spark", attack: 1, armor: 0, health: 5, text: " Line one \n\n Line two\r\n",
  requiredHero: null, isCollectible: true, rarity: " Rare ", subtypes: ["Alpha", " ", "Beta"], variantSpecificData: null, cardSKUId: 1, maxDeckCopies: null,
  ...extra,
});

describe("field readers", () => {
  it.each<[string, () => unknown, unknown]>([
    ["pickField stops at the first key present, even when null", () => pickField({ a: null, b: 1 }, "a", "b"), null],
    ["pickField takes later keys when earlier ones are missing", () => pickField({ b: 1 }, "a", "b"), 1],
    ["pickText trims and drops blank text", () => [pickText({ a: "  x " }, "a"), pickText({ a: "  " }, "a")], ["x", undefined]],
    ["pickText writes numbers and booleans", () => [pickText({ a: 3 }, "a"), pickText({ a: false }, "a"), pickText({ a: {} }, "a")], ["3", "false", undefined]],
    ["pickNumber reads text forms", () => ["x3", " X-1.5e2 ", "0x10", "0o17", "0b11", "+4"].map((v) => pickNumber({ a: v }, "a")), [3, -150, 16, 15, 3, 4]],
    ["pickNumber refuses what is no finite number", () => ["", "x", "Infinity", "3 copies", NaN, true, null].map((v) => pickNumber({ a: v }, "a")), Array(7).fill(undefined)],
    ["pickFlag reads yes/no texts", () => [true, " YES ", "1", "no", "0", "False", "maybe", 1].map((v) => pickFlag({ a: v }, "a")), [true, true, true, false, false, false, undefined, undefined]],
    ["pickList splits text at commas", () => pickList({ a: " Alpha, ,Beta " }, "a"), ["Alpha", "Beta"]],
    ["pickList trims list elements", () => pickList({ a: [" A ", "", 3, null] }, "a"), ["A", "3"]],
    ["pickList of anything else is empty", () => pickList({ a: 5 }, "a"), []],
  ])("%s", (_, read, want) => {
    expect(read()).toEqual(want);
  });

  it.each([
    ["Type.Legend", "legend"],
    [" Light_Blue ", "lightblue"],
    ["card-back", "cardback"],
    ["Kind.Card Back.", "cardback"],
    ["...", "..."],
  ])("normaliseKey(%j) is %j", (input, want) => expect(normaliseKey(input)).toBe(want));

  it.each([
    ["light_blue", "Light Blue"],
    ["  DEEP--sea  green ", "Deep Sea Green"],
    ["", ""],
  ])("titleCaseWords(%j) is %j", (input, want) => expect(titleCaseWords(input)).toBe(want));
});

describe("card rules", () => {
  it.each<[object, CardKind]>([
    [{ cardTypeEnum: 4 }, "Gear"],
    [{ cardTypeEnum: 6 }, "Unit"],
    [{ cardTypeEnum: 6, kind: "skill" }, "Skill"],
    [{ cardTypeEnum: 0, kind: 3 }, "CardBack"],
    [{ typeDisplayName: "Program" }, "Program"],
    [{ CardTypeEnum: " 8 " }, "Program"],
    [{ cardType: "Type.Legend" }, "Legend"],
    [{ cardTypeEnum: null, typeDisplayName: "Gear" }, "Unit"],
    [{ kind: "Card_Back" }, "CardBack"],
    [{ Kind: "5" }, "Relic"],
    [{ kind: "dragon" }, "Unit"],
    [{}, "Unit"],
  ])("kind of %j is %s", (card, kind) => expect(kindOf(card as Record<string, unknown>)).toBe(kind));

  it.each([
    [{ color: 0 }, "Grey"],
    [{ color: "gray" }, "Grey"],
    [{ Color: "Colourless" }, "Grey"],
    [{ color: "light_blue" }, "Light Blue"],
    [{ color: 9 }, "Grey"],
    [{ color: "3" }, "Red"],
    [{ color: "FluxmorenColor.Purple" }, "Purple"],
    [{ color: " " }, "Grey"],
    [{ color: {} }, "Grey"],
  ])("colour of %j is %s", (card, color) => expect(colorOf(card)).toBe(color));

  it.each<[CardKind, object, number | undefined]>([
    ["Gear", { powerModifier: 0, basePower: 5, attack: 2 }, 0],
    ["Gear", { basePower: 5, attack: 2 }, 2],
    ["Gear", { basePower: 5 }, 5],
    ["Unit", { basePower: null, health: 4, attack: 1 }, 4],
    ["Legend", { basePower: 0, health: 4 }, 0],
    ["Unit", { Power: "x7" }, 7],
    ["Unit", { attack: 2 }, 2],
    ["Program", { basePower: 5, powerModifier: 1 }, undefined],
  ])("strength of a %s with %j is %s", (kind, card, want) => expect(strengthOf(card as Record<string, unknown>, kind)).toBe(want));
});

describe("toPrintCard", () => {
  it("flattens a card of the licensed game", () => {
    expect(toPrintCard(fluxCard("FX-001"))).toEqual({
      id: "FX-001", name: "Spark", subtitle: "The First", text: "Line one \n\n Line two", cardTextLines: ["Line one", "Line two"],
      kind: "Unit", color: "Purple", rarity: "Rare", tags: ["Alpha", "Beta"], cost: 3, ram: 3, zelniks: 1, strength: 4,
      artName: "spark-art", set: "Core", status: undefined, notes: "note",
    });
  });

  it.each<[string, object, object | undefined]>([
    ["an identifier that is text is skipped", { identifier: "FX-1" }, undefined],
    ["a card without a name is skipped", { name: "  " }, undefined],
    ["one RAM amount of 2", { ram1: { amount: 2 }, ram2: undefined }, { ram: 2 }],
    ["RAM amounts of 0", { ram1: { amount: 0 }, ram2: { Amount: "0" } }, { ram: undefined }],
    ["a null numeric cost hides the cost object", { numericCost: null, cost: { resources: [] } }, { cost: undefined }],
    ["a numeric cost as the text x3", { numericCost: "x3" }, { cost: 3 }],
    ["subtypes as the text Alpha, Beta", { subtypes: "Alpha, Beta" }, { tags: ["Alpha", "Beta"] }],
    ["no rarity, no text, no currency", { rarity: null, text: null, canBeZelniked: "no" }, { rarity: "Unassigned", text: "", cardTextLines: [], zelniks: undefined }],
  ])("%s", (_, change, want) => {
    const card = toPrintCard(fluxCard("FX-1", change));
    if (want === undefined) expect(card).toBeUndefined();
    else expect(card).toMatchObject(want);
  });

  it("reads PascalCase keys", () => {
    expect(toPrintCard({ Identifier: { Identifier: "P-1" }, Name: "Pascal", Kind: "rod", Color: "Blue", Rarity: "Common" })).toMatchObject({
      id: "P-1", name: "Pascal", kind: "Rod", color: "Blue", rarity: "Common", strength: undefined,
    });
  });
});

describe("extractPrintCards", () => {
  const card = (id: string, variant?: string) => ({ identifier: { identifier: id }, name: id, ...(variant === undefined ? {} : { variant }) });
  it.each<[string, unknown, string[]]>([
    ["only the licensed game's cards when there are any", dataUpdate({ cardData: { cards: [card("A", "Fluxmoren"), card("B", "halcyrine"), card("C"), null, card("D", "fluxmoren")] } }), ["A", "D"]],
    ["every card when none is of the licensed game", dataUpdate({ cardData: { cards: [card("B", "halcyrine"), card("C")] } }), ["B", "C"]],
    ["nothing from another event", { serverEvent: { $type: "PongEvent", cardData: { cards: [card("A")] } } }, []],
    ["nothing when the cards are not a list", dataUpdate({ cardData: { cards: {} } }), []],
    ["nothing without a server event", { messageId: 0 }, []],
  ])("%s", (_, envelope, ids) => {
    expect(extractPrintCards(envelope).map((c) => c.id)).toEqual(ids);
  });
});

describe("extractPrintDecks", () => {
  const entry = (id: unknown, quantity?: unknown) => ({ card: { identifier: id }, ...(quantity === undefined ? {} : { quantity }) });

  it("reads decks in order, dropping unusable entries and nameless decks", () => {
    const decks = extractPrintDecks(
      dataUpdate({
        decks: [
          { name: " Blue ", id: 7, gameVariant: " fluxmoren ", entries: [entry(" A ", 2), entry("B"), entry("C", null), entry("D", 0), entry(" "), {}], legends: [{ identifier: " L1 " }, { identifier: "" }, {}] },
          { name: "  ", entries: [entry("A", 1)] },
          { name: "Bare", id: null, gameVariant: "" },
        ],
        communityDecks: [{ name: "Shared" }],
      }),
    );
    expect(decks).toEqual([
      { id: 7, name: "Blue", gameVariant: "fluxmoren", entries: [{ cardId: "A", quantity: 2 }, { cardId: "B", quantity: 1 }, { cardId: "C", quantity: 1 }], legends: ["L1"] },
      { id: null, name: "Bare", gameVariant: undefined, entries: [], legends: [] },
    ]);
  });

  it.each([
    ["a name that is not text", { name: 5 }, 'Deck field "name" is not text.'],
    ["a variant that is not text", { name: "D", gameVariant: true }, 'Deck field "gameVariant" is not text.'],
    ["entries that are not a list", { name: "D", entries: {} }, 'Deck field "entries" is not a list.'],
    ["legends that are not a list", { name: "D", legends: "L1" }, 'Deck field "legends" is not a list.'],
    ["a card identifier that is not text", { name: "D", entries: [{ card: { identifier: 12 } }] }, 'Deck field "identifier" is not text.'],
  ])("fails on %s", (_, deck, error) => {
    expect(() => extractPrintDecks(dataUpdate({ decks: [deck] }))).toThrow(error);
  });
});

describe("parseImportedDeck", () => {
  it.each<[string, string, PrintDeck]>([
    ["a blank name, a count as text and a zero count", '{"deckName":" ","counts":{"A-01":"2","B-02":0}}', { name: "Imported Deck", gameVariant: "fluxmoren", entries: [{ cardId: "A-01", quantity: 2 }], legends: [] }],
    ["leading integers of counts", '{"deckName":" Mine ","counts":{" C ":"3 copies","D":2.7,"E":"x","F":-1,"":4},"legends":[" L1 ",""]}',
      { name: "Mine", gameVariant: "fluxmoren", entries: [{ cardId: "C", quantity: 3 }, { cardId: "D", quantity: 2 }], legends: ["L1"] }],
    ["a JSON value that is no object", "[1,2]", { name: "Imported Deck", gameVariant: "fluxmoren", entries: [], legends: [] }],
    ["counts and legends of the wrong kind", '{"counts":[3],"legends":"L1"}', { name: "Imported Deck", gameVariant: "fluxmoren", entries: [], legends: [] }],
    ["1000 copies, the most a card may have", '{"counts":{"X":1000}}', { name: "Imported Deck", gameVariant: "fluxmoren", entries: [{ cardId: "X", quantity: 1000 }], legends: [] }],
  ])("reads %s", (_, json, want) => {
    expect(parseImportedDeck(json)).toEqual(want);
  });

  it.each([
    ["invalid JSON", "{deck", SyntaxError],
    ["null", "null", "Deck JSON is null: expected an object with deckName, counts and legends."],
    ["a billion copies", '{"deckName":"Huge","counts":{"X":1000000000}}', 'Deck "Huge" asks for 1000000000 copies of X; at most 1000 copies of a card can be printed.'],
    ["more than 1000 cards in all", '{"counts":{"X":600,"Y":400},"legends":["L"]}', 'Deck "Imported Deck" has 1001 cards; at most 1000 cards of a deck can be printed.'],
  ])("fails on %s", (_, json, error) => {
    expect(() => parseImportedDeck(json)).toThrow(error as string);
  });
});

describe("expandDeckCardIds", () => {
  it.each<[string, Pick<PrintDeck, "legends" | "entries">, string[]]>([
    ["legends first, then each entry's copies", { legends: ["L1"], entries: [{ cardId: "A", quantity: 2 }, { cardId: "B", quantity: 1 }] }, ["L1", "A", "A", "B"]],
    ["whole copies only, none below zero", { legends: ["", "L2"], entries: [{ cardId: "A", quantity: 2.9 }, { cardId: "B", quantity: -3 }, { cardId: "C", quantity: NaN }] }, ["L2", "A", "A"]],
  ])("%s", (_, deck, ids) => {
    expect(expandDeckCardIds({ name: "D", ...deck })).toEqual(ids);
  });

  it("refuses an account deck asking for a billion copies before building anything", () => {
    expect(() => expandDeckCardIds({ name: "Server", legends: [], entries: [{ cardId: "X", quantity: 1e9 }] })).toThrow(
      'Deck "Server" asks for 1000000000 copies of X; at most 1000 copies of a card can be printed.',
    );
  });
});
