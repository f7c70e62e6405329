// The entitlement-aware shell's session check: the Auth0 session of the selected game's key,
// or, for games without Auth0 settings, the game-server token.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { isSignInUnderWay, useSignInUnderWay } from "../auth0/browserSignIn";
import { entitlementFlags, grants, type Auth0SessionSummary } from "../auth0/entitlements";
import { DURABLE_RETRY_MS, type SessionState } from "../auth0/refreshPlan";
import { DURABLE_UNAVAILABLE, sessionCheckFailed } from "../auth0/texts";
import { errorText, invokeCommand } from "../runtime/bridge";
import type { Auth0Config } from "../runtime/manifest";
import { gameServerSessionCheck } from "../signin/gameServerSessionCheck";

type Sessions = ReadonlyMap<string, Auth0SessionSummary>;
type States = ReadonlyMap<string, SessionState>;

export interface SessionCheckInputs {
  addDebug: (line: string) => void;
  apiUri: string | null;
  activeConfig: Auth0Config | null;
  retryTick: number;
  refreshTick: number;
  sessionKey: string | null;
  productSelected: boolean;
  signInApplies: boolean;
  requiredEntitlement: string | null;
  selectedGameId: string | null;
  setSessions: Dispatch<SetStateAction<Sessions>>;
  setSessionStates: Dispatch<SetStateAction<States>>;
  setSignedIn: (signedIn: boolean) => void;
  setDialogOpen: (open: boolean) => void;
  raiseRetryTick: () => void;
}

const withEntry = <V>(map: ReadonlyMap<string, V>, key: string, value: V) => new Map(map).set(key, value);
const withoutEntry = <V>(map: ReadonlyMap<string, V>, key: string) => {
  if (!map.has(key)) return map;
  const next = new Map(map);
  next.delete(key);
  return next;
};

export function useSessionCheck(inputs: SessionCheckInputs) {
  const { addDebug, apiUri, activeConfig, retryTick, refreshTick, sessionKey, productSelected } = inputs;
  const { signInApplies, requiredEntitlement, selectedGameId } = inputs;
  const { setSessions, setSessionStates, setSignedIn, setDialogOpen, raiseRetryTick } = inputs;
  // Settings are rebuilt with every manifest read; only a change of their values counts.
  const configKey = activeConfig ? JSON.stringify(activeConfig) : null;

  // While this page's own sign-in for the key waits for the browser, checks are held back; one
  // that fell due meanwhile runs when the sign-in is over.
  const signingIn = useSignInUnderWay(sessionKey);
  const heldBack = useRef(false);
  const [resumed, setResumed] = useState(0);
  useEffect(() => {
    if (signingIn || !heldBack.current) return;
    heldBack.current = false;
    setResumed((n) => n + 1);
  }, [signingIn]);

  useEffect(() => {
    if (!signInApplies || !selectedGameId || !sessionKey) {
      setSignedIn(false);
      return;
    }
    if (productSelected && !activeConfig) {
      setSignedIn(false);
      setDialogOpen(false);
      return;
    }
    if (isSignInUnderWay(sessionKey)) {
      heldBack.current = true;
      return;
    }
    let current = true;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const key = sessionKey;
    const setState = (state: SessionState) => {
      if (productSelected) setSessionStates((states) => (states.get(key) === state ? states : withEntry(states, key, state)));
    };

    if (activeConfig) {
      if (productSelected) {
        setSessionStates((states) => {
          const state = states.get(key);
          return state === "reconnecting" || state === "checking" ? states : withEntry(states, key, "checking");
        });
      }
      invokeCommand<Auth0SessionSummary | null>("auth_get_auth0_session", { gameId: key, config: activeConfig }).then(
        (session) => {
          if (!current) return;
          setSessions((sessions) => (session ? withEntry(sessions, key, session) : withoutEntry(sessions, key)));
          setSignedIn(false);
          setState("resolved");
          if (!session || (requiredEntitlement !== null && !grants(entitlementFlags(session), requiredEntitlement))) {
            setDialogOpen(true);
          }
        },
        (error: unknown) => {
          if (!current) return;
          const text = errorText(error);
          addDebug(sessionCheckFailed(key, text));
          setSessions((sessions) => withoutEntry(sessions, key));
          if (text.includes(DURABLE_UNAVAILABLE)) {
            setDialogOpen(false);
            setState("reconnecting");
            retry = setTimeout(raiseRetryTick, DURABLE_RETRY_MS);
          } else {
            setState("resolved");
            setDialogOpen(true);
          }
        },
      );
    } else if (apiUri) {
      void gameServerSessionCheck(key, apiUri, {
        invoke: invokeCommand,
        addDebug,
        setSignedIn,
        openDialog: () => setDialogOpen(true),
        isCurrent: () => current,
        logoutOnFailure: true,
      });
    }
    return () => {
      current = false;
      if (retry !== undefined) clearTimeout(retry);
    };
    // activeConfig is read through configKey; the setters never change.
  }, [addDebug, apiUri, configKey, retryTick, refreshTick, sessionKey, productSelected, signInApplies, requiredEntitlement, selectedGameId, resumed]);
}
