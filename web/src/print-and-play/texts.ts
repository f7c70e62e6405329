// Texts of print-and-play: the layout load, card rendering, sheets and PDF export, and the tab.

// Layout configuration
export const LAYOUT_LOAD_FAILED = "Failed to load layout config";

// Card rendering
export const NO_CANVAS_CONTEXT = "Unable to create canvas context";
export const MISSING_ART = "MISSING ART";
export const UNKNOWN_ART = "unknown";
export const UNNAMED_CARD = "Unnamed Card";

// Sheets and PDF
export const NO_PAGE_CONTEXT = "Unable to render page";
export const PAGE_ENCODE_FAILED = "Failed to encode page image";
export const deckHasNoCards = (name: string) => `Deck "${name}" has no cards.`;
export const deckCardsNotFound = (name: string) => `Deck "${name}" cards were not found in snapshot.`;

// The tab
export const TITLE = "Print and Play";
export const SUBTITLE = "Generate a printable PDF of your deck.";
export const NOT_AVAILABLE = "Not available for this launcher build.";
export const MODE_ACCOUNT = "My Decks";
export const MODE_EXPORT = "Import JSON";
export const LOGIN_NOTICE = "Log in to access Print and Play.";
export const LOG_IN = "Log In";
export const loadErrorText = (error: string) => `Could not load decks and card data: ${error}`;
export const RETRY = "Retry";
export const SELECT_DECK = "Select Deck";
export const REFRESH = "Refresh";
export const LOADING_DECKS = "Loading your decks and card data...";
export const NO_DECKS_FOUND = "No decks found";
export const SELECT_A_DECK = "Select a deck...";
export const SELECT_PLACEHOLDER = "Select...";
export const LOADING = "Loading...";
export const CARDS_SUFFIX = " cards";
export const LEGENDS_SUFFIX = " legend(s)";
export const DEFINITIONS_SUFFIX = " card definitions loaded";
export const IMPORT_LABEL = "Import Deck JSON Files";
export const CLEAR_FILES = "Clear Files";
export const DROP_HINT = "Drag and drop one or more deck JSON files here.";
export const CHOOSE_FILES = "Choose Files";
export const LOADED_FILES = "Loaded Files: ";
export const VALID_SEPARATOR = " valid / ";
export const INVALID_SUFFIX = " invalid";
export const READY = "Ready";
export const INVALID = "Invalid";
export const DECK_PREFIX = "Deck: ";
export const PASTE_LABEL = "Or Paste Single Deck Export JSON";
export const PASTE_PLACEHOLDER = '{"deckName":"My Deck","counts":{"card-id":3},"legends":["legend-id"]}';
export const GENERATE_PDF = "Generate PDF";
export const GENERATE_PDFS = "Generate PDFs";
export const GENERATING = "Generating...";
export const OPEN_PDF = "Open PDF";
export const OPEN = "Open";
export const ONE_SAVED = "PDF saved successfully";
export const manySaved = (n: number) => `${n} PDFs saved successfully`;
export const resultLine = (cards: number, pages: number, source: string) =>
  `${cards} cards across ${pages} page(s) from ${source}`;
export const SOURCE_ACCOUNT = "My Decks";
export const SOURCE_PASTED = "Pasted JSON";

// Session and export run
export const MISSING_API_URI = "This launcher build is missing apiUri in company manifest.";
export const LOGIN_REQUIRED = "Login required for Print and Play.";
export const TOKEN_NOT_AVAILABLE = "Login token is not available.";
export const CARD_DATA_NOT_LOADED = "Card data is not loaded. Refresh account data and try again.";
export const NO_DECKS_LOADED = "No decks loaded. Please refresh your decks first.";
export const NOTHING_TO_EXPORT = "Paste deck JSON or drop one or more deck JSON files first.";
export const FETCHING_CARD_DATA = "Fetching card data...";
export const SAVING_PDF = "Saving PDF...";
export const rendering = (name: string) => `Rendering "${name}"...`;
export const renderingOf = (name: string, i: number, n: number) => `Rendering "${name}" (${i}/${n})...`;
export const savingOf = (name: string, i: number, n: number) => `Saving "${name}" (${i}/${n})...`;
export const FAILED_TO_GENERATE = "Failed to generate PDFs.";
export const skippedFiles = (n: number) => `${n} file(s) were skipped due to parse errors`;
export const missingCardData = (n: number) => `${n} deck(s) had missing card data`;
export const failedDecks = (n: number) => `${n} deck(s) failed`;
export const openFailed = (reason: string) => `Failed to open PDF: ${reason}`;
export const NO_JSON_FILES = "No JSON files found. Drop one or more .json deck files.";
export const unreadableFiles = (n: number) => `${n} file(s) could not be read and were skipped.`;

/** The default game whose stored token print-and-play reads when none is named. */
export const DEFAULT_GAME_ID = "fluxmoren-playtest";
