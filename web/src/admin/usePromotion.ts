// Promoting an existing account to admin.
import { useState } from "react";
import { errorText, invokeCommand } from "../runtime/bridge";
import type { PromoteAdminResult } from "./records";
import { useBusy } from "./useBusy";

export function usePromotion(apiUri: string | null) {
  const [email, setEmailText] = useState("");
  const [result, setResult] = useState<PromoteAdminResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, run] = useBusy();

  const setEmail = (text: string) => {
    setEmailText(text);
    setResult(null);
    setError(null);
  };

  const promote = () =>
    run(async () => {
      const trimmed = email.trim();
      if (!apiUri || trimmed === "") return;
      setResult(null);
      setError(null);
      try {
        setResult(await invokeCommand<PromoteAdminResult>("admin_promote_user", { apiUri, email: trimmed }));
        setEmailText("");
      } catch (failure) {
        setError(errorText(failure));
      }
    });

  return { email, setEmail, result, error, busy, promote };
}

export type PromotionModel = ReturnType<typeof usePromotion>;
