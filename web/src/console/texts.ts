// Texts of the two diagnostics windows.
export const LOGGER_TITLE = (count: number) => `Console Logger (${count})`;
export const LOGGER_COPY = "Copy";
export const LOGGER_CLEAR = "Clear";
export const LOGGER_MINIMISE = "-";
export const LOGGER_RESTORE = "+";
export const LOGGER_HIDE = "×";

export const DEBUG_TITLE = "Debug Console";
export const DEBUG_PROMPT = "❯";
export const DEBUG_REFRESH = "Refresh Remote Manifests";
export const DEBUG_REFRESH_ICON = "🔄";
export const DEBUG_REFRESHING = "Refreshing...";
export const DEBUG_REFRESHING_ICON = "⟳";
export const DEBUG_COPY_ALL = "Copy All";
export const DEBUG_CLOSE = "Close [ESC]";
export const DEBUG_EMPTY = "No messages to display";
export const DEBUG_FOOTER = ["Press ", "~", " or ", "`", " to toggle console"] as const;

export const REFRESH_STARTED = "Refreshing manifests from remote sources...";
export const REFRESH_LINE_PREFIX = "[REFRESH] ";
export const REFRESH_COMPLETE = "Remote manifest refresh complete!";
export const REFRESH_ERROR_PREFIX = "Error refreshing manifests: ";
