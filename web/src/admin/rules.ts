// The admin tab's small rules, apart from the screens so they can be tested as tables.
import type { InviteCode } from "./records";
import {
  NONE,
  REFRESH_FAILED,
  REFRESH_NO_ACCESS,
  REFRESH_SESSION_EXPIRED,
  STATUS_AVAILABLE,
  STATUS_USED,
} from "./texts";

export const MIN_INVITES = 1;
export const MAX_INVITES = 25;
export const DEFAULT_INVITES = 5;
export const COPIED_MS = 2000;

/**
 * A card refresh failure as a sentence. The native texts carry the bare status number, so the
 * words are looked for in the lower-cased text, never a reason phrase.
 */
export function refreshErrorText(error: string): string {
  const e = error.toLowerCase();
  if (e.includes("notloggedin") || e.includes("401") || e.includes("unauthorized")) return REFRESH_SESSION_EXPIRED;
  if (e.includes("403") || e.includes("forbidden")) return REFRESH_NO_ACCESS;
  return REFRESH_FAILED;
}

/** The typed invite count, kept within 1 to 25; an empty or non-numeric entry is 1. */
export function inviteCount(typed: string): number {
  const n = Math.trunc(Number(typed));
  if (Number.isNaN(n)) return MIN_INVITES;
  return Math.min(MAX_INVITES, Math.max(MIN_INVITES, n));
}

/** The part of a path after its last slash or backslash. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export function inviteStatus(invite: InviteCode): string {
  return invite.usedAt ? STATUS_USED : STATUS_AVAILABLE;
}

/** The local date of a creation time, or a dash when there is none the page can read. */
export function createdDate(createdAt: string | null, locales?: string): string {
  if (!createdAt) return NONE;
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? NONE : date.toLocaleDateString(locales);
}

/** A count the server reported; null and absent both mean none. */
export function isCount(value: unknown): value is number {
  return typeof value === "number";
}

/** Card upload is allowed for game-server games, and for Auth0 games whose session grants it. */
export function cardUploadAllowed(permissions: { cardUpload?: boolean } | undefined): boolean {
  return permissions === undefined || permissions.cardUpload === true;
}
