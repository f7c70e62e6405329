import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { deserializeEnvelope, serializeEnvelope } from "../src/messaging/envelope/codec";
import { MAX_ENVELOPE_NESTING } from "../src/messaging/envelope/nesting";

// Envelopes written by Python's msgpack (Debian's python3-msgpack), not by the page's encoder.
const script = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "envelopes.py");
const fixtures = JSON.parse(execFileSync("/usr/bin/python3", [script], { encoding: "utf8" })) as Record<string, string>;

const bytesOf = (hex: string) => Uint8Array.from(hex.match(/../g) ?? [], (h) => parseInt(h, 16));
const hexOf = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(" ");
const decoded = (name: string) => JSON.parse(deserializeEnvelope(bytesOf(fixtures[name])));
const encoded = (json: object) => hexOf(serializeEnvelope(JSON.stringify(json)));

const FLUXMOREN_KEYS = [
  "$type", "numericCost", "canBeZelniked", "color", "ram1", "ram2", "basePower", "powerModifier", "isVariablePower",
  "subtitle", "set", "setNumber", "devName", "notes", "cardTypeEnum", "variant", "identifier", "premiumLevel",
  "artName", "cost", "name", "attack", "armor", "health", "text", "requiredHero", "isCollectible", "rarity",
  "subtypes", "variantSpecificData", "cardSKUId", "maxDeckCopies",
];

describe("envelope to JSON form", () => {
  it("reads a whole data update: order of keys, unions, cards of every game, decks and the time", () => {
    const e = decoded("full");
    expect(Object.keys(e)).toEqual(["messageId", "messageType", "timeStamp", "serverEvent"]);
    expect(e.timeStamp).toBe("2023-11-14T22:13:20.1234567Z");
    const event = e.serverEvent;
    expect(event).toMatchObject({ $type: "DataUpdatedEvent", playerId: 42, playerName: "Ann", avatarIndex: 3, communityDecks: [], communityFolders: ["Starter"], isAdmin: false });
    const [spark, plain, other, unknown, nil] = event.cardData.cards;
    expect(Object.keys(spark)).toEqual(FLUXMOREN_KEYS);
    expect(spark).toMatchObject({
      numericCost: 3, canBeZelniked: true, color: 2, ram1: { color: 2, amount: 1 }, ram2: { color: 0, amount: 0 },
      basePower: null, powerModifier: 0, setNumber: "007", cardTypeEnum: 4, premiumLevel: 1, requiredHero: null, maxDeckCopies: null,
      identifier: { identifier: "FX-001", cosmeticIdentifier: "FX-001" },
      variantSpecificData: { stringData: { frame: "gold" }, intData: { copies: 3 } },
      cost: { resources: [{ typeId: "Velmorant.Game.Fluxmoren.Energy", amount: 2 }, { typeId: "Custom.Resource.NotInAnyTable", amount: 1 }] },
    });
    expect(Object.keys(plain).slice(0, 3)).toEqual(["$type", "numericCost", "variant"]);
    expect(plain).toMatchObject({ $type: "DefaultCardData", numericCost: null, cost: null, name: "Plain" });
    expect(other).toMatchObject({ $type: "HalcyrineCardData", variant: "halcyrine", name: "Other", attack: 2 });
    expect([unknown, nil]).toEqual([null, null]);
    expect(event.cardData.printingAliases).toEqual({ "FX-001": { alt: "FX-001b" } });
    expect(event.decks[0]).toMatchObject({
      name: "Blue", hero: null, entries: [{ card: { identifier: "FX-001", cosmeticIdentifier: "FX-001" }, quantity: 2 }],
      gameVariant: "fluxmoren", id: 7, legends: [{ identifier: "FX-001", cosmeticIdentifier: "FX-001" }], ownerPlayerId: null, spiritEntries: null,
    });
  });

  it.each([
    ["short-event", { messageId: 1, messageType: 3, serverEvent: { $type: "DataUpdatedEvent", playerId: 7, playerName: "Ann", avatarIndex: null, cardData: null, decks: null, communityDecks: null, communityFolders: null, isAdmin: null } }],
    ["no-id-no-type", { messageId: 0, messageType: 4 }],
    ["whole-second", { messageId: 0, messageType: 3, timeStamp: "2023-11-14T22:13:20Z" }],
    ["unknown-members", { messageId: 0, messageType: 3 }],
    ["extra-elements", { messageId: 0, messageType: 3 }],
    ["auth", { messageId: 0, messageType: 1, clientCommand: { $type: "AuthCommand", token: "T" } }],
  ])("%s", (name, want) => {
    expect(decoded(name)).toEqual(want);
  });

  it.each([
    ["union-of-one", "Invalid Union data was detected. Type:global::Velmorant.Net.ServerEvent"],
    ["blank-resource", "Card cost names a blank resource type id."],
    ["text-for-int", "Unexpected value for MessageEnvelope.MessageId: expected a 32-bit integer."],
    ["nil", "Encoded envelope is nil."],
  ])("%s comes back as the error object", (name, error) => {
    const e = decoded(name);
    expect(e.error).toBe(error);
    expect(typeof e.stack).toBe("string");
  });

  it("never throws on bytes that are no MessagePack, and takes plain arrays of numbers", () => {
    for (const bytes of [new Uint8Array(), Uint8Array.of(0xc1), [0x96, 0x00]]) expect(Object.keys(JSON.parse(deserializeEnvelope(bytes)))).toEqual(["error", "stack"]);
    expect(JSON.parse(deserializeEnvelope(Array.from(bytesOf(fixtures.auth))))).toMatchObject({ clientCommand: { token: "T" } });
  });

  // An envelope whose element past the schema's last holds `levels` containers, each inside the
  // one before: arrays of one, or maps of one nil key.
  const ENVELOPE_HEAD = [0x97, 0x00, 0x03, 0xc0, 0xc0, 0xc0, 0xc0];
  const arrays = (levels: number) => {
    const out = new Uint8Array(ENVELOPE_HEAD.length + levels + 1).fill(0x91);
    out.set(ENVELOPE_HEAD);
    out[out.length - 1] = 0xc0;
    return out;
  };
  const maps = (levels: number) => Uint8Array.from([...ENVELOPE_HEAD, ...new Array(levels).fill([0x81, 0xc0]).flat(), 0xc0]);
  const headersInText = Uint8Array.from([...ENVELOPE_HEAD, 0xd9, 200, ...new Array(200).fill(0x91)]);
  const tooDeep = `Envelope nests deeper than ${MAX_ENVELOPE_NESTING} levels.`;

  it.each([
    ["arrays as deep as the limit", () => arrays(MAX_ENVELOPE_NESTING - 1), null],
    ["text made of array headers", () => headersInText, null],
    ["arrays one level deeper", () => arrays(MAX_ENVELOPE_NESTING), tooDeep],
    ["maps one level deeper", () => maps(MAX_ENVELOPE_NESTING), tooDeep],
    ["4,000,000 arrays", () => arrays(4_000_000), tooDeep],
  ])("%s: nesting is checked before decoding", (_, bytes, error) => {
    const e = JSON.parse(deserializeEnvelope(bytes()));
    if (error === null) expect(e).toEqual({ messageId: 0, messageType: 3 });
    else expect(e.error).toBe(error);
  });
});

describe("JSON form to envelope", () => {
  const auth = { messageId: 0, messageType: 1, clientCommand: { $type: "AuthCommand", token: "T" } };

  it("writes the sign-in envelope byte for byte as an independent encoder does", () => {
    expect(encoded(auth)).toBe("96 00 01 c0 c0 92 00 91 a1 54 c0");
    expect(encoded(auth)).toBe(hexOf(bytesOf(fixtures.auth)));
  });

  it.each([
    ["a $type in other letter case", { ...auth, clientCommand: { $type: "authcommand", token: "T" } }, "96 00 01 c0 c0 92 00 91 a1 54 c0"],
    ["a client command without $type", { messageId: 0, messageType: 1, clientCommand: { token: "T" } }, "96 00 01 c0 c0 c0 c0"],
    ["a member the launcher does not speak", { messageId: 0, clientCommand: { $type: "PingCommand" } }, "96 00 c0 c0 c0 c0 c0"],
    ["no id, a type by number, and the time left out", { messageType: 3, timeStamp: "2024-01-01T00:00:00Z" }, "96 c0 03 c0 c0 c0 c0"],
    ["a token that is null or missing", { clientCommand: { $type: "AuthCommand", token: null } }, "96 c0 c0 c0 c0 92 00 91 c0 c0"],
    ["a server event read member by member", { serverEvent: { $type: "DataUpdatedEvent", playerId: 300, decks: [{ name: "D", id: null, entries: [{ card: { identifier: "A" } }] }] } },
      // deck members 5-14, event members 5-12, then the client command and the game event: all nil
      "96 c0 c0 c0 92 00 9d cd 01 2c c0 c0 c0 91 9f a1 44 c0 c0 c0 91 92 92 a1 41 a1 41 00" + " c0".repeat(10 + 8 + 2)],
  ])("%s", (_, json, want) => {
    expect(encoded(json)).toBe(want);
  });

  it.each([
    ["invalid JSON", "{", SyntaxError],
    ["a $type that is a number", JSON.stringify({ clientCommand: { $type: 3 } }), "$type must be a string or null."],
    ["a fractional id", JSON.stringify({ messageId: 1.5 }), "Unexpected value for messageId: expected a 32-bit integer."],
    ["an id past 32 bits", JSON.stringify({ messageId: 2 ** 31 }), "Unexpected value for messageId: expected a 32-bit integer."],
    ["a token that is a number", JSON.stringify({ clientCommand: { $type: "AuthCommand", token: 5 } }), "Unexpected value for AuthCommand.Token: expected a string."],
    ["a nested union", JSON.stringify({ serverEvent: { $type: "DataUpdatedEvent", cardData: { cards: [{ $type: "FluxmorenCardData" }] } } }), "CardDataSet.Cards[0] is a nested union value and cannot be read from JSON."],
  ])("throws on %s", (_, text, error) => {
    expect(() => serializeEnvelope(text)).toThrow(error as string);
  });
});
