// Texts of the self-update: the "[Updater] " log lines, the dialog and the header widget.
import type { UpdatePhase } from "./phase";

export const LOG_PREFIX = "[Updater] ";

export const checkSkipped = (reason: string, phase: UpdatePhase) => `Update check skipped (${reason}; phase=${phase})`;
export const checkingFor = (reason: string, version: string) =>
  `Checking for updates (${reason}); current version=${version}`;
export const NO_UPDATE = "No update available";
export const updateAvailable = (version: string) => `Update available: ${version}`;
export const cleanupSkipped = (error: string) => `Bundle cleanup skipped: ${error}`;
export const downloadStarted = (total: number | null) => `Download started, size=${total ?? "unknown"}`;
export const DOWNLOAD_FINISHED = "Download finished; verifying update signature";
export const DOWNLOAD_VERIFIED = "Update downloaded and verified; waiting for restart confirmation";
export const checkFailed = (error: string) => `Update check/download failed: ${error}`;
export const NO_LONGER_AVAILABLE = "Downloaded update is no longer available; scheduling another check";
export const installing = (version: string | null) => `Installing launcher update ${version ?? ""}`.trim();
export const RESTARTING = "Restarting launcher";
export const installOrRestartFailed = (error: string) => `Failed to install or restart launcher: ${error}`;
export const heldBack = (version: string) =>
  `Update ${version} failed a short while ago; it is fetched again later`;
export const postponed = (version: string | null) =>
  version ? `Update ${version} postponed; back to the launcher` : "Update postponed; back to the launcher";
export const releaseFailed = (error: string) => `Failed to release updater resources: ${error}`;

export const RESTART_FAILED_AFTER_INSTALL =
  "The update was installed, but the launcher could not restart automatically. Click Okay to try again.";
export const INSTALL_FAILED = "The update could not be installed. Click Okay to try again.";

// The dialog.
export const READY_HEADING = "Launcher update ready";
export const readyText = (version: string | null, installed: boolean) =>
  installed
    ? `Version ${version ?? "latest"} is installed. Click Okay to restart the launcher.`
    : `Version ${version ?? "latest"} has finished downloading and is ready to install. Click Okay to restart the launcher and finish the update.`;
export const OKAY = "Okay";
export const BACK_TO_LAUNCHER = "Back to launcher";
export const HEADING_RESTARTING = "Restarting launcher";
export const HEADING_UPDATING = "Updating launcher";
export const downloadingVersion = (version: string | null) => `Downloading version ${version ?? "latest"}…`;
export const VERIFYING_TEXT = "Verifying the downloaded update…";
export const RESTARTING_TEXT = "Installing the update and restarting. Please keep the launcher open.";
export const STEP_DOWNLOADING = "Downloading";
export const STEP_VERIFYING = "Preparing update";
export const STEP_RESTARTING = "Finishing update";
export const PROGRESS_LABEL = "Launcher update progress";
export const STARTING_DOWNLOAD = "Starting download…";
export const DOWNLOADED_SUFFIX = " downloaded";
export const WORKING = "Working…";

// The header.
export const WIDGET_VERIFYING = "Verifying update…";
export const WIDGET_DOWNLOADING = "Downloading update…";
export const WIDGET_READY = "Update ready";
export const WIDGET_RESTARTING = "Restarting…";
export const WIDGET_CHECKING = "Checking updates…";
export const versionLabel = (version: string) => `v${version}`;
