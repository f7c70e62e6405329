// Texts of the page runtime: debug lines, fallbacks and page-side errors.
export const DEFAULT_COMPANY_NAME = "Game Launcher";

export const DEBUG_INITIALIZING = "Initializing manifests...";
export const DEBUG_RELOADING = "Reloading company manifest after sync...";
export const CRITICAL_PREFIX = "CRITICAL: ";
export const RELOAD_ERROR_PREFIX = "Error reloading company manifest: ";

export function loadedCompanyLine(company: unknown, gameCount: number): string {
  return `Loaded company "${String(company)}" with ${gameCount} games`;
}

export const BRIDGE_MISSING = "Launcher bridge is not available";
export const MANIFEST_NOT_TEXT = "Company manifest answer is not a text";
export const MANIFEST_NOT_OBJECT = "Company manifest is not a JSON object";
export const CHANNEL_HANDLER_FAILED = "[bridge] channel handler failed: ";
