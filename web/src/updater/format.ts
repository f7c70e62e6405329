// Byte counts and the dialog's progress texts.
import { DOWNLOADED_SUFFIX, STARTING_DOWNLOAD, WORKING } from "./texts";
import type { UpdatePhase } from "./phase";

const UNITS = ["B", "KB", "MB", "GB"] as const;

export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || !(n > 0)) return "0 B";
  // log2 is exact at the powers of two, where log base 1024 by division can fall just short.
  const unit = Math.max(0, Math.min(3, Math.trunc(Math.log2(n) / 10)));
  const value = n / 1024 ** unit;
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return `${value.toFixed(digits)} ${UNITS[unit]}`;
}

/** The whole percent within 0 to 100, or null without a known size. */
export function percentShown(progress: number | null): number | null {
  if (progress === null || !Number.isFinite(progress)) return null;
  return Math.min(100, Math.max(0, Math.trunc(progress)));
}

export function byteText(downloaded: number, total: number | null): string {
  if (total === null) return downloaded > 0 ? formatBytes(downloaded) + DOWNLOADED_SUFFIX : STARTING_DOWNLOAD;
  return `${formatBytes(Math.min(downloaded, total))} of ${formatBytes(total)}`;
}

export function statusText(phase: UpdatePhase, progress: number | null, downloaded: number, total: number | null): string {
  const percent = percentShown(progress);
  if (phase === "downloading") {
    const bytes = byteText(downloaded, total);
    return percent === null ? bytes : `${percent}% · ${bytes}`;
  }
  return percent === null ? WORKING : `${percent}%`;
}
