// The game server's message records as tables. Every record is a MessagePack array indexed by
// key; each declaration lists its fields in the order of the JSON form, and the codec reads and
// writes both forms from it, so the two cannot drift apart.

export type FieldType =
  | { kind: "int" }
  | { kind: "bool" }
  | { kind: "text" }
  | { kind: "timestamp" }
  | { kind: "enum"; names: Readonly<Record<string, number>> }
  | { kind: "record"; record: RecordDef }
  | { kind: "union"; union: UnionDef }
  | { kind: "list"; of: FieldType }
  | { kind: "map"; of: FieldType };

export interface FieldDef {
  key: number;
  /** The member's own name; the JSON name is this with its first letter lower-cased. */
  name: string;
  json: string;
  type: FieldType;
  /** A value type that may be nil; other value types default to 0 or false. */
  nullable: boolean;
  /** JSON name of the field whose value stands in when this one is unset. */
  unsetAs?: string;
  /** Text that must not be blank (a card cost's resource type id). */
  nonBlank?: boolean;
}

export interface RecordDef {
  name: string;
  fields: readonly FieldDef[];
  /** Elements written: the highest key plus one. */
  length: number;
}

export interface UnionDef {
  /** Full name of the union base, as failures name it. */
  fullName: string;
  members: ReadonlyMap<number, RecordDef>;
  /** Member by simple name, lower-cased: the JSON form matches names without regard to case. */
  byName: ReadonlyMap<string, { key: number; record: RecordDef }>;
}

type FieldDecl = [key: number, name: string, type: FieldType, options?: { nullable?: boolean; unsetAs?: string; nonBlank?: boolean }];

export function camelCase(name: string): string {
  return name === "" || name[0] === name[0].toLowerCase() ? name : name[0].toLowerCase() + name.slice(1);
}

function record(name: string, decls: readonly FieldDecl[]): RecordDef {
  const fields = decls.map(([key, member, type, options = {}]) => ({
    key,
    name: member,
    json: camelCase(member),
    type,
    nullable: options.nullable ?? false,
    unsetAs: options.unsetAs,
    nonBlank: options.nonBlank,
  }));
  return { name, fields, length: Math.max(-1, ...fields.map((f) => f.key)) + 1 };
}

function union(fullName: string, members: [number, RecordDef][]): UnionDef {
  const byName = new Map<string, { key: number; record: RecordDef }>();
  for (const [key, def] of members) byName.set(def.name.toLowerCase(), { key, record: def });
  return { fullName, members: new Map(members), byName };
}

const int: FieldType = { kind: "int" };
const bool: FieldType = { kind: "bool" };
const text: FieldType = { kind: "text" };
const nullable = { nullable: true };
const enumOf = (names: Record<string, number>): FieldType => ({ kind: "enum", names });
const recordOf = (def: RecordDef): FieldType => ({ kind: "record", record: def });
const listOf = (of: FieldType): FieldType => ({ kind: "list", of });
const mapOf = (of: FieldType): FieldType => ({ kind: "map", of });

export const MESSAGE_TYPES = { Acknowledge: 0, Client: 1, Resend: 2, Server: 3, Unknown: 4 } as const;
export const FLUXMOREN_COLORS = { None: 0, Yellow: 1, Purple: 2, Red: 3, Blue: 4, Green: 5 } as const;
export const FLUXMOREN_CARD_TYPES = { None: 0, Legend: 1, Unit: 2, Gear: 4, Program: 8, All: 15 } as const;
export const PREMIUM_LEVELS = { Basic: 0, Premium1: 1, Premium2: 2 } as const;

export const CardIdentifier = record("CardIdentifier", [
  [0, "Identifier", text],
  [1, "CosmeticIdentifier", text, { unsetAs: "identifier" }],
]);

export const RamCost = record("RamCost", [
  [0, "Color", enumOf(FLUXMOREN_COLORS)],
  [1, "Amount", int],
]);

export const PerVariantCardData = record("PerVariantCardData", [
  [0, "StringData", mapOf(text)],
  [1, "IntData", mapOf(int)],
]);

// The game library keeps no table of resource types here: any type id that is not blank passes.
export const ResourceMsg = record("ResourceMsg", [
  [0, "TypeId", text, { nonBlank: true }],
  [1, "Amount", int],
]);
export const ResourceCollectionMsg = record("ResourceCollectionMsg", [[0, "Resources", listOf(recordOf(ResourceMsg))]]);

const cardDataBase: FieldDecl[] = [
  [0, "Variant", text],
  [1, "Identifier", recordOf(CardIdentifier)],
  [2, "PremiumLevel", enumOf(PREMIUM_LEVELS)],
  [3, "ArtName", text],
  [5, "Cost", recordOf(ResourceCollectionMsg)],
  [6, "Name", text],
  [7, "Attack", int],
  [8, "Armor", int],
  [9, "Health", int],
  [10, "Text", text],
  [11, "RequiredHero", text],
  [12, "IsCollectible", bool],
  [13, "Rarity", text],
  [14, "Subtypes", listOf(text)],
  [15, "VariantSpecificData", recordOf(PerVariantCardData)],
  [16, "CardSKUId", int],
  [17, "MaxDeckCopies", int, nullable],
];

export const FluxmorenCardData = record("FluxmorenCardData", [
  [100, "NumericCost", int, nullable],
  [101, "CanBeZelniked", bool],
  [102, "Color", enumOf(FLUXMOREN_COLORS)],
  [103, "Ram1", recordOf(RamCost)],
  [104, "Ram2", recordOf(RamCost)],
  [105, "BasePower", int, nullable],
  [106, "PowerModifier", int],
  [107, "IsVariablePower", bool],
  [108, "Subtitle", text],
  [109, "Set", text],
  [113, "SetNumber", text],
  [110, "DevName", text],
  [111, "Notes", text],
  [112, "CardTypeEnum", enumOf(FLUXMOREN_CARD_TYPES)],
  ...cardDataBase,
]);

export const DefaultCardData = record("DefaultCardData", [[100, "NumericCost", int, nullable], ...cardDataBase]);

// The other games' cards carry fields of their own that the launcher never reads; their shared
// base fields still come out, so a mixed catalogue decodes whole.
const baseOnlyCard = (name: string) => record(name, cardDataBase);

export const CardData = union("Velmorant.Data.CardData", [
  [0, DefaultCardData],
  [1, FluxmorenCardData],
  [2, baseOnlyCard("HalcyrineCardData")],
  [3, baseOnlyCard("QuillmereCardData")],
  [4, baseOnlyCard("TorvaskCardData")],
  [5, baseOnlyCard("QuenvarCardData")],
]);

export const CardDataSet = record("CardDataSet", [
  [0, "Version", text],
  [1, "Cards", listOf({ kind: "union", union: CardData })],
  [2, "PrintingAliases", mapOf(mapOf(text))],
]);

export const DeckEntry = record("Entry", [
  [0, "Card", recordOf(CardIdentifier)],
  [1, "Quantity", int],
]);

export const DeckListData = record("DeckListData", [
  [0, "Name", text],
  [1, "Hero", recordOf(CardIdentifier)],
  [2, "Equipment1", recordOf(CardIdentifier)],
  [3, "Equipment2", recordOf(CardIdentifier)],
  [4, "Entries", listOf(recordOf(DeckEntry))],
  [5, "GameVariant", text],
  [6, "CardBack", recordOf(CardIdentifier)],
  [7, "Id", int, nullable],
  [8, "Legends", listOf(recordOf(CardIdentifier))],
  [9, "Visibility", text],
  [10, "Folder", text],
  [11, "OwnerPlayerId", int, nullable],
  [12, "OwnerPlayerName", text],
  [13, "SpiritEntries", listOf(recordOf(DeckEntry))],
  [14, "SideboardEntries", listOf(recordOf(DeckEntry))],
]);

export const DataUpdatedEvent = record("DataUpdatedEvent", [
  [0, "PlayerId", int, nullable],
  [1, "PlayerName", text],
  [2, "AvatarIndex", int, nullable],
  [3, "CardData", recordOf(CardDataSet)],
  [4, "Decks", listOf(recordOf(DeckListData))],
  [10, "CommunityDecks", listOf(recordOf(DeckListData))],
  [11, "CommunityFolders", listOf(text)],
  [12, "IsAdmin", bool, nullable],
]);

export const AuthCommand = record("AuthCommand", [[0, "Token", text]]);

// Only the members the launcher speaks are carried; any other member decodes as absent.
export const ServerEvent = union("Velmorant.Net.ServerEvent", [[0, DataUpdatedEvent]]);
export const ClientCommand = union("Velmorant.Net.ClientCommand", [[0, AuthCommand]]);
export const GameEvent = union("Velmorant.Game.GameEvent", []);

export const MessageEnvelope = record("MessageEnvelope", [
  [0, "MessageId", int, nullable],
  [1, "MessageType", enumOf(MESSAGE_TYPES), nullable],
  [2, "TimeStamp", { kind: "timestamp" }, nullable],
  [3, "ServerEvent", { kind: "union", union: ServerEvent }],
  [4, "ClientCommand", { kind: "union", union: ClientCommand }],
  [5, "GameEvent", { kind: "union", union: GameEvent }],
]);
