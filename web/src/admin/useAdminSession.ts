// Whether the administrator is signed in (held natively for the whole launcher), and the form
// that signs them in.
import { useEffect, useState } from "react";
import { errorText, invokeCommand } from "../runtime/bridge";
import { useBusy } from "./useBusy";

export function useAdminSession(apiUri: string | null, gameId: string, isAuthed: boolean, external: boolean) {
  const [signedIn, setSignedIn] = useState(external);
  const [checking, setChecking] = useState(!external);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, run] = useBusy();

  useEffect(() => {
    if (external) {
      setSignedIn(true);
      setChecking(false);
      return;
    }
    let live = true;
    setChecking(true);
    invokeCommand<boolean>("admin_is_authed")
      .then(
        (held) => live && setSignedIn(held === true),
        () => live && setSignedIn(false),
      )
      .finally(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, [isAuthed, external]);

  // The player's own e-mail is the likeliest admin e-mail.
  useEffect(() => {
    if (!isAuthed) return;
    let live = true;
    invokeCommand<string | null>("auth_get_email", { gameId }).then(
      (stored) => {
        if (live && typeof stored === "string" && stored !== "") setEmail(stored);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [isAuthed, gameId]);

  const canSignIn = !busy && email !== "" && password !== "";

  const signIn = () =>
    run(async () => {
      if (!apiUri || email === "" || password === "") return;
      setError(null);
      try {
        await invokeCommand("admin_login", { apiUri, email, password });
        setSignedIn(true);
        setPassword("");
      } catch (failure) {
        setError(errorText(failure));
      }
    });

  const signOut = async () => {
    try {
      await invokeCommand("admin_logout");
    } catch {
      // signed out here all the same
    }
    setSignedIn(false);
  };

  return { signedIn, checking, email, setEmail, password, setPassword, error, busy, canSignIn, signIn, signOut };
}

export type AdminSessionModel = ReturnType<typeof useAdminSession>;
