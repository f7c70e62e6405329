// Texts of the card catalogue and the deck records.
export const UNASSIGNED_RARITY = "Unassigned";
export const IMPORTED_DECK_NAME = "Imported Deck";
export const IMPORT_VARIANT = "fluxmoren";
export const IMPORT_IS_NULL = "Deck JSON is null: expected an object with deckName, counts and legends.";
export const deckFieldNotText = (field: string) => `Deck field "${field}" is not text.`;
export const deckFieldNotList = (field: string) => `Deck field "${field}" is not a list.`;
export const tooManyCopies = (deck: string, cardId: string, copies: number, limit: number) =>
  `Deck "${deck}" asks for ${copies} copies of ${cardId}; at most ${limit} copies of a card can be printed.`;
export const tooManyCards = (deck: string, cards: number, limit: number) =>
  `Deck "${deck}" has ${cards} cards; at most ${limit} cards of a deck can be printed.`;
