// When the products' session is checked again before its ID token runs out.
import type { Auth0SessionSummary } from "./entitlements";
import { isProductId } from "./products";

export type SessionState = "checking" | "resolved" | "reconnecting";

/** Renew this long before the ID token expires; the native side renews inside the same margin. */
export const REFRESH_LEAD_MS = 60_000;
export const REFRESH_MIN_DELAY_MS = 100;
export const REFRESH_MAX_DELAY_MS = 2_147_483_647;
export const REFRESH_DUE_WINDOW_MS = 250;
/** Longest pause between checks while every renewal comes back already inside the margin. */
export const REFRESH_BACKOFF_CAP_MS = 300_000;
export const DURABLE_RETRY_MS = 5000;

export interface RefreshCandidate {
  key: string;
  moment: number;
}

export function refreshCandidates(
  sessions: ReadonlyMap<string, Auth0SessionSummary>,
  states: ReadonlyMap<string, SessionState>,
): RefreshCandidate[] {
  const kept: RefreshCandidate[] = [];
  for (const [key, session] of sessions) {
    const moment = Number(session?.expiresAt) * 1000 - REFRESH_LEAD_MS;
    if (Number.isFinite(moment) && isProductId(key) && states.get(key) === "resolved") kept.push({ key, moment });
  }
  return kept;
}

export function isOverdue(candidates: readonly RefreshCandidate[], nowMs: number): boolean {
  return candidates.length > 0 && Math.min(...candidates.map((c) => c.moment)) <= nowMs;
}

/**
 * The timer's delay. A session whose renewal is already due is checked after 100 ms; when the
 * renewals keep coming back due (a token issued with less than a minute to live), each further
 * pause doubles, up to a few minutes, instead of checking ten times a second.
 */
export function refreshDelay(candidates: readonly RefreshCandidate[], nowMs: number, overdueRuns: number): number | null {
  if (candidates.length === 0) return null;
  if (!isOverdue(candidates, nowMs)) {
    const earliest = Math.min(...candidates.map((c) => c.moment));
    return Math.min(earliest - nowMs + REFRESH_MIN_DELAY_MS, REFRESH_MAX_DELAY_MS);
  }
  return Math.min(REFRESH_MIN_DELAY_MS * 2 ** Math.max(0, overdueRuns), REFRESH_BACKOFF_CAP_MS);
}

/** The keys whose renewal is due when the timer fires. */
export function dueKeys(candidates: readonly RefreshCandidate[], nowMs: number): string[] {
  return candidates.filter((c) => c.moment <= nowMs + REFRESH_DUE_WINDOW_MS).map((c) => c.key);
}
