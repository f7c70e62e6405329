// Texts of the two launcher shells.
export const DEFAULT_SUBTITLE = "Game Launcher";
export const LOADING_LIBRARY = "Loading game library...";
export const LOAD_FAILED_TITLE = "Couldn't load games";
export const LOAD_FAILED_HINT = "Restart the launcher and try again.";
export const LOAD_FAILED_DETAILS = "Details";
export const NO_GAME_SELECTED = "No game selected";
export const SELECT_A_GAME = "Select a game";
export const NO_GAMES = "No games available";
export const NO_GAMES_HINT = "Check your launcher configuration.";

export const ACCOUNT = "Account";
export const LOG_IN = "Log in";
export const PELLUCINE = "Quillmere Pellucine";
export const PELLUCINE_ACCOUNT = "Quillmere Pellucine account";

export const UNAVAILABLE_TITLE = "Quillmere Pellucine unavailable";
export const UNAVAILABLE_TEXT = "Install the latest Quillmere Launcher and try again.";
export const CONNECTING = "Connecting to Quillmere Pellucine…";
export const NO_GAME_ACCESS = "This Quillmere Pellucine account does not include access to this game.";
export const LOG_IN_TO_VIEW = "Log in to Quillmere Pellucine to view your games.";
export const ACCESS_REQUIRED_TITLE = "Quillmere Pellucine access required";
export const noAccessTo = (name: string) => `This Quillmere Pellucine account does not have access to ${name}.`;
export const logInToAccess = (name: string) => `Log in to Quillmere Pellucine to access ${name}.`;

export const TAB_PRINT_AND_PLAY = "Print and Play";
export const TAB_CARD_DATA = "Card Data";
export const TAB_ADMIN = "Admin";

export const installStatusLine = (gameId: string, valid: boolean) => `Game ${gameId} installation status updated: ${valid}`;
