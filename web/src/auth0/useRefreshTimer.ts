// One pending timer that checks the products' session again shortly before its ID token expires.
import { useEffect, useRef, type Dispatch, type SetStateAction } from "react";
import type { Auth0SessionSummary } from "./entitlements";
import { dueKeys, isOverdue, refreshCandidates, refreshDelay, type SessionState } from "./refreshPlan";
import { refreshBackingOff } from "./texts";

export function useRefreshTimer(
  sessions: ReadonlyMap<string, Auth0SessionSummary>,
  sessionStates: ReadonlyMap<string, SessionState>,
  setSessionStates: Dispatch<SetStateAction<ReadonlyMap<string, SessionState>>>,
  raiseRefreshTick: () => void,
  addDebug: (line: string) => void,
) {
  // Renewals in a row that came back already due; they lengthen the pause before the next.
  const overdueRuns = useRef(0);
  const backOffLogged = useRef(false);
  const latestDebug = useRef(addDebug);
  latestDebug.current = addDebug;

  useEffect(() => {
    const candidates = refreshCandidates(sessions, sessionStates);
    if (candidates.length === 0) return;
    const now = Date.now();
    const overdue = isOverdue(candidates, now);
    if (!overdue) {
      overdueRuns.current = 0;
      backOffLogged.current = false;
    } else if (overdueRuns.current > 0 && !backOffLogged.current) {
      backOffLogged.current = true;
      latestDebug.current(refreshBackingOff(candidates.map((c) => c.key).join(", ")));
    }
    const delay = refreshDelay(candidates, now, overdueRuns.current);
    if (delay === null) return;
    const timer = setTimeout(() => {
      if (overdue) overdueRuns.current += 1;
      const due = dueKeys(candidates, Date.now());
      setSessionStates((states) => {
        const next = new Map(states);
        for (const key of due) if (next.get(key) === "resolved") next.set(key, "checking");
        return next;
      });
      raiseRefreshTick();
    }, delay);
    return () => clearTimeout(timer);
  }, [sessions, sessionStates, setSessionStates, raiseRefreshTick]);
}
