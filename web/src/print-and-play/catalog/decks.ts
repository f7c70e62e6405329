// Decks to print: from the account's data, from a deck-export JSON file, and the card list a
// deck expands to.
import { dataUpdateOf } from "./cards";
import { isRecord, textList, type JsonRecord } from "./readers";
import {
  deckFieldNotList,
  deckFieldNotText,
  IMPORT_IS_NULL,
  IMPORT_VARIANT,
  IMPORTED_DECK_NAME,
  tooManyCards,
  tooManyCopies,
} from "./texts";

export interface PrintDeckEntry {
  cardId: string;
  quantity: number;
}

export interface PrintDeck {
  /** The account's deck id (null when it has none); imported decks have none at all. */
  id?: number | null;
  name: string;
  gameVariant?: string;
  entries: PrintDeckEntry[];
  legends: string[];
}

/** More copies than anyone prints; a larger count in a file is a mistake, not a request. */
export const MAX_COPIES_PER_CARD = 1000;
export const MAX_CARDS_PER_DECK = 1000;

const field = (record: unknown, key: string) => (isRecord(record) ? record[key] : undefined);

/** Missing or null gives empty text; any other value that is not text is a broken deck. */
function textField(record: unknown, key: string): string {
  const v = field(record, key);
  if (v === undefined || v === null) return "";
  if (typeof v !== "string") throw new Error(deckFieldNotText(key));
  return v.trim();
}

function listField(record: unknown, key: string): unknown[] {
  const v = field(record, key);
  if (v === undefined || v === null) return [];
  if (!Array.isArray(v)) throw new Error(deckFieldNotList(key));
  return v;
}

function accountDeck(deck: JsonRecord): PrintDeck {
  const entries = listField(deck, "entries")
    .map((entry) => {
      const quantity = field(entry, "quantity");
      return { cardId: textField(field(entry, "card"), "identifier"), quantity: quantity === undefined || quantity === null ? 1 : quantity };
    })
    .filter((e): e is PrintDeckEntry => e.cardId !== "" && typeof e.quantity === "number" && e.quantity > 0);
  return {
    id: (deck.id as number | null | undefined) ?? null,
    name: textField(deck, "name"),
    gameVariant: textField(deck, "gameVariant") || undefined,
    entries,
    legends: listField(deck, "legends")
      .map((legend) => textField(legend, "identifier"))
      .filter((id) => id !== ""),
  };
}

/** The decks of a data-update event in the account's order; community decks are not read. */
export function extractPrintDecks(envelope: unknown): PrintDeck[] {
  const decks = dataUpdateOf(envelope)?.decks;
  if (!Array.isArray(decks)) return [];
  return decks.map((deck) => accountDeck(isRecord(deck) ? deck : {})).filter((deck) => deck.name !== "");
}

const copiesOf = (entry: PrintDeckEntry) => Math.max(0, Math.trunc(entry.quantity ?? 0) || 0);

/** Refuses decks whose card list would be unreasonably long before anything is built. */
export function checkDeckSize(deck: PrintDeck): void {
  let total = deck.legends.filter((id) => id !== "").length;
  for (const entry of deck.entries) {
    const copies = copiesOf(entry);
    if (copies > MAX_COPIES_PER_CARD) throw new Error(tooManyCopies(deck.name, entry.cardId, copies, MAX_COPIES_PER_CARD));
    total += copies;
  }
  if (total > MAX_CARDS_PER_DECK) throw new Error(tooManyCards(deck.name, total, MAX_CARDS_PER_DECK));
}

/** Reads the deck-export format {deckName, counts, legends}; fails on invalid JSON. */
export function parseImportedDeck(json: string): PrintDeck {
  const parsed: unknown = JSON.parse(json);
  if (parsed === null) throw new Error(IMPORT_IS_NULL);
  const source = isRecord(parsed) ? parsed : {};
  const name = typeof source.deckName === "string" && source.deckName.trim() !== "" ? source.deckName.trim() : IMPORTED_DECK_NAME;
  const entries = (isRecord(source.counts) ? Object.entries(source.counts) : [])
    .map(([cardId, count]) => ({ cardId: cardId.trim(), quantity: Number.parseInt(String(count), 10) }))
    .filter((e) => e.cardId !== "" && Number.isFinite(e.quantity) && e.quantity > 0);
  const deck: PrintDeck = { name, gameVariant: IMPORT_VARIANT, entries, legends: Array.isArray(source.legends) ? textList(source.legends) : [] };
  checkDeckSize(deck);
  return deck;
}

/** One card id per printed card: the legends once each, then every entry's copies. */
export function expandDeckCardIds(deck: PrintDeck): string[] {
  checkDeckSize(deck);
  const ids = deck.legends.filter((id) => id !== "");
  for (const entry of deck.entries) for (let i = copiesOf(entry); i > 0; i--) ids.push(entry.cardId);
  return ids;
}
