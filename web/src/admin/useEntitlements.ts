// One account's entitlements: look them up, revoke one, grant the tab's game.
import { useState } from "react";
import { errorText, invokeCommand } from "../runtime/bridge";
import type { EntitlementChangeResult, EntitlementListResult } from "./records";
import { useBusy } from "./useBusy";

export function useEntitlements(apiUri: string | null, gameId: string) {
  const [email, setEmail] = useState("");
  const [result, setResult] = useState<EntitlementListResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, run] = useBusy();

  // These are sent even without an address: the command layer's refusal is then the error.
  const lookup = () =>
    run(async () => {
      setError(null);
      try {
        setResult(await invokeCommand<EntitlementListResult>("admin_get_entitlements", { apiUri, email }));
      } catch (failure) {
        setResult(null);
        setError(errorText(failure));
      }
    });

  // Unlike a lookup, a change leaves an earlier error where it is.
  const change = (command: string, entitlement: string) =>
    run(async () => {
      if (result === null) return;
      const shownEmail = result.email;
      try {
        const changed = await invokeCommand<EntitlementChangeResult>(command, {
          apiUri,
          email: shownEmail,
          gameId: entitlement,
        });
        setResult({ email: shownEmail, entitlements: changed.entitlements });
      } catch (failure) {
        setError(errorText(failure));
      }
    });

  return {
    email,
    setEmail,
    result,
    error,
    busy,
    lookup,
    revoke: (entitlement: string) => change("admin_revoke_entitlement", entitlement),
    grant: () => change("admin_grant_entitlement", gameId),
  };
}

export type EntitlementsModel = ReturnType<typeof useEntitlements>;
