// Texts of the shell frames.
export const DEFAULT_SUBTITLE = "Game Launcher";
export const LOADING_LIBRARY = "Loading game library...";
export const LOAD_FAILED_TITLE = "Couldn't load games";
export const LOAD_FAILED_HINT = "Restart the launcher and try again.";
export const LOAD_FAILED_DETAILS = "Details";
export const NO_GAME_SELECTED = "No game selected";
export const SELECT_A_GAME = "Select a game";
export const NO_GAMES = "No games available";
export const NO_GAMES_HINT = "Check your launcher configuration.";
export const MOUNT_AREA_LABEL = "Game page";
