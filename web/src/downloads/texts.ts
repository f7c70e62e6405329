// Texts of the downloads panel and of its tracker's diagnostic lines.
export const DOWNLOAD_EVENT = "download-progress";

export const PANEL_TITLE = "Downloads";
export const STATUS_ERROR = "Error";
export const CANCEL_DOWNLOAD = "Cancel Download";
export const DISMISS_ERROR = "Dismiss Error";
export const CLOSE_MARK = "✕";
export const TO_LABEL = "To:";
export const EXTRACTING_TO_LABEL = "Extracting to:";

export function percentText(n: number): string {
  return `${n}%`;
}
export function extractingText(n: number | null): string {
  return n === null ? "Extracting" : `Extracting ${n}%`;
}

export const cancelRequestedLine = (id: string) => `Requested cancellation of download ${id}`;
export const CANCEL_FAILED = "Failed to cancel download:";
export const dismissedLine = (id: string) => `Dismissed download ${id} from UI`;
export const errorLine = (id: string) => `Download error for ${id}:`;
export const LISTEN_FAILED = "Failed to listen for download progress:";
