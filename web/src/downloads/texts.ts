// Texts of the downloads panel and of its tracker's diagnostic lines.
export const DOWNLOAD_EVENT = "download-progress";

export const PANEL_TITLE = "Downloads";
export const STATUS_ERROR = "Error";
export const CANCEL_DOWNLOAD = "Cancel Download";
export const DISMISS_ERROR = "Dismiss Error";
export const CLOSE_MARK = "✕";
export const PROGRESS_LABEL = "Download progress";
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

// What a failed download's row tells the player to do; the worker's own message goes to the
// diagnostic lines. The first rule whose pattern the message matches decides.
const ERROR_ADVICE: readonly (readonly [RegExp, string])[] = [
  [
    /SHA-256 digest/,
    "The downloaded files did not pass their integrity check, so nothing was installed. Try again; if it fails again, contact the game's support.",
  ],
  [
    /^unauthorized$|does not have access|could not authorize/,
    "This account may not download the game. Sign in again with an account that has access to it, then try again.",
  ],
  [
    /^Failed to (extract zip|apply patch): /,
    "The game could not be unpacked into its folder. Check the free disk space and that the folder can be written, then try again.",
  ],
];
const DEFAULT_ERROR_ADVICE =
  "The download did not finish. Check your internet connection and the free disk space, then try again.";

export function errorAdvice(message: string): string {
  return ERROR_ADVICE.find(([pattern]) => pattern.test(message))?.[1] ?? DEFAULT_ERROR_ADVICE;
}
