// The page's own browser sign-ins, per session key, from the command's start until it answers
// or is cancelled. The shell's session check waits while one is under way: the player is still
// in the browser, and a check would only report the session that is not there yet.
import { useSyncExternalStore } from "react";
import { invokeCommand } from "../runtime/bridge";
import type { Auth0Config } from "../runtime/manifest";
import type { Auth0SessionSummary } from "./entitlements";

const underWay = new Map<string, number>();
const listeners = new Set<() => void>();
let attempts = 0;

const notify = () => {
  for (const listener of listeners) listener();
};

function settle(key: string, attempt?: number) {
  if (!underWay.has(key) || (attempt !== undefined && underWay.get(key) !== attempt)) return;
  underWay.delete(key);
  notify();
}

/** `auth_login_auth0`, marked as under way for its key until it answers. */
export async function signInThroughBrowser(gameId: string, config: Auth0Config): Promise<Auth0SessionSummary | null> {
  const attempt = ++attempts;
  underWay.set(gameId, attempt);
  notify();
  try {
    return await invokeCommand<Auth0SessionSummary | null>("auth_login_auth0", { gameId, config });
  } finally {
    // A newer sign-in of the key keeps its own mark.
    settle(gameId, attempt);
  }
}

/** `auth_cancel_auth0_login`; for the page the key's sign-in is over at once. */
export function cancelBrowserSignIn(gameId: string): Promise<unknown> {
  settle(gameId);
  return invokeCommand("auth_cancel_auth0_login", { gameId });
}

export function isSignInUnderWay(key: string | null): boolean {
  return key !== null && underWay.has(key);
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useSignInUnderWay(key: string | null): boolean {
  return useSyncExternalStore(subscribe, () => isSignInUnderWay(key));
}
