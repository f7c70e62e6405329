// Texts of the game page: what the player reads, and the page console's diagnostic lines.
export const TAB_OVERVIEW = "Overview";
export const TAB_PATCH_NOTES = "Patch Notes";

export const LANGUAGE_LABEL = "Language:";
export const VERSION_SELECT_LABEL = "Version";
export const LOADING_DETAILS = "Loading game details...";
export const LOADING_PATCH_NOTES = "Loading patch notes...";
export const LATEST_VERSION = "Latest Version";
export const SELECTED_VERSION = "Selected Version";
export const NOT_AVAILABLE = "N/A";
export const RELEASED_PREFIX = "Released: ";
export const UNKNOWN_DATE = "Unknown";
export const INSTALLATION_HEADING = "Installation";
export const NO_PLATFORM_INFO = "No platform information available";
export const VIEW_RELEASE_NOTES = "View Release Notes";
export const VIEW_NOTES = "View Notes";
export const LOAD_FAILED_TITLE = "Couldn't load game information";
export const MANIFEST_NOT_FOUND_TITLE = "Game manifest not found";
export const PATCH_NOTES_FAILED_TITLE = "Couldn't load patch notes";
export const PATCH_NOTES_NOT_FOUND_TITLE = "Patch notes not found";
export const PATCH_NOTES_SUBHEADING = "Version History & Patch Notes";
export const VERSION_HISTORY = "Version History";
export const LATEST_BADGE = "Latest";

export const INSTALL_LATEST = "Install Latest Version";
export const INSTALL_GAME = "Install Game";
export const REINSTALL_CURRENT = "Reinstall current version";
export const FILES_MISSING = "Files missing. Please reinstall.";
export const LAUNCHING = "Launching…";
export const UNINSTALL = "Uninstall";
export const DEFAULT_LOCATION = "Default location";
export const CONFIRM = "Confirm";
export const CHOOSE_CUSTOM = "Choose Custom";
export const CHANGE_LOCATION = "Change Install Location";
export const LOCATION = "Location";

export const INSTALL_DIR_ERROR = "Installation directory error. Please refresh the page.";
export const NO_BUILD_SELECTED = "No valid game build selected.";
export const PRODUCT_SESSION_INVALID = "Your Quillmere Pellucine session is no longer valid. Sign in again.";
export const PRODUCT_NO_ENTITLEMENT = "This Quillmere Pellucine account does not have access to this game.";
export const PRODUCT_LOAD_FAILED = "Quillmere Pellucine could not load this game. Please try again.";

export const unableToLoad = (gameId: string) => `Unable to load game information for ${gameId}`;
export const unableToLoadPatchNotes = (gameId: string) => `Unable to load patch notes for ${gameId}`;
export const noManifestFiles = (gameId: string) => `No manifest files found for ${gameId}.`;
export const englishFallback = (language: string) =>
  `The manifest file for ${language} is not available. Showing content in English instead.`;
export const latestEntry = (label: string) => `Latest (${label})`;
export const olderEntry = (label: string, date: string) => `v${label} - ${date}`;
export const currentBadge = (version: string) => `Current (${version})`;
export const playButton = (name: string) => `Play ${name}`;
export const installedLine = (label: string) => `Installed · v${label}`;
export const installVersion = (version: string) => `Install v${version}`;
export const willReplace = (version: string) => `Will replace v${version}`;
/** The install button while this game's download runs; n is its percentage when known. */
export const installDownloading = (n: number | null) => (n === null ? "Downloading…" : `Downloading… ${n}%`);
export const installExtracting = (n: number | null) => (n === null ? "Extracting…" : `Extracting… ${n}%`);
export const notInstalledError = (gameId: string) =>
  `Game ${gameId} needs to be installed first. Please download it again.`;
export const uninstallPrompt = (name: string) => `Uninstall ${name}?`;
export const uninstallFailed = (error: string) => `Uninstall failed: ${error}`;
export const startDownloadFailed = (error: string) => `Failed to start download: ${error}`;
export const setDirectoryFailed = (error: string) => `Failed to set installation directory: ${error}`;
export const pickerTitle = (game: string) => `Select installation directory for ${game}`;

// Page console lines.
export const logFetching = (key: string) => `Fetching manifest for ${key} from backend`;
export const logCached = (key: string) => `Using cached manifest for ${key}`;
export const logInFlight = (key: string) => `Reusing in-flight request for ${key}`;
export const logNoManifest = (gameId: string, language: string) => `No manifest file found for ${gameId} in ${language}`;
export const logLoadedEnglish = (gameId: string) => `Loaded manifest for ${gameId} in English`;
export const logStarted = (gameId: string, id: string) => `Started download for ${gameId} (ID: ${id})`;
export const logReplacing = (from: string, to: string) => `Replacing existing version ${from} with ${to}`;
export const logDirectorySet = (gameId: string, dir: string) => `Set installation directory for ${gameId} to: ${dir}`;
export const logNeedsRedownload = (gameId: string) => `Game ${gameId} installation is not valid, need to redownload`;
export const logStatusAfterDownload = (valid: boolean) =>
  `Installation status after download: ${valid ? "Valid" : "Invalid"}`;
export const logDownloadCompleted = (id: string, gameId: string) => `Download ${id} completed for game ${gameId}`;
export const logDownloadCancelled = (id: string) => `Download ${id} cancelled`;
export const LOG_INFO_FAILED = "Failed to load installation info:";
export const LOG_RECORD_FAILED = "Failed to load game installation info:";
export const LOG_CHECK_FAILED = "Failed to check installation validity:";
export const LOG_START_FAILED = "Failed to start download:";
export const LOG_LAUNCH_FAILED = "Failed to launch game:";
export const LOG_UNINSTALL_FAILED = "Failed to uninstall game:";
export const LOG_DIRECTORY_FAILED = "Failed to set installation directory:";

export const LANGUAGE_NAMES: Readonly<Record<string, string>> = {
  en: "English",
  ko: "Korean",
  ja: "Japanese",
  zh: "Chinese",
  fr: "French",
  de: "German",
  es: "Spanish",
  it: "Italian",
  pt: "Portuguese",
  ru: "Russian",
};

export const PLATFORM_TITLES: Readonly<Record<string, string>> = {
  windows: "Windows",
  macos: "macOS",
  linux: "Linux",
};
