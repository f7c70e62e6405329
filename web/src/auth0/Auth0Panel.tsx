// The Pellucine account in the sign-in dialog: log in through the system browser, see the
// account and what it grants, or sign out.
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../runtime/bridge";
import type { Auth0Config } from "../runtime/manifest";
import { ErrorBox, SignInModal } from "../signin/SignInModal";
import { SUBMIT_BUSY } from "../signin/texts";
import { cancelBrowserSignIn, signInThroughBrowser } from "./browserSignIn";
import { entitlementFlags, FLAG_ORDER, grants, grantsAny, type Auth0SessionSummary } from "./entitlements";
import { auth0ErrorText } from "./errorText";
import {
  ACCESS_HEADING,
  BADGE_FALLBACK,
  CANCEL,
  FLAG_LABELS,
  LOG_IN,
  MEMBER_FALLBACK,
  PANEL_TITLE,
  SIGN_OUT,
  SIGNING_OUT,
  missingAccessNotice,
} from "./texts";

export interface Auth0PanelProps {
  gameId: string;
  config: Auth0Config;
  auth0Session: Auth0SessionSummary | null;
  requiredEntitlement: string | null;
  isOpen: boolean;
  onClose: () => void;
  onAuthed: () => void | Promise<void>;
  onAuth0SessionChanged: (session: Auth0SessionSummary | null) => void;
}

export function Auth0Panel(props: Auth0PanelProps) {
  const { gameId, config, auth0Session, requiredEntitlement, isOpen, onClose } = props;
  // The operation running, so its button names what is happening: a sign-in that has its
  // session already shows the account, and its Sign out button, while it finishes.
  const [busy, setBusy] = useState<"signIn" | "signOut" | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Raised by a cancel or a change of game: answers of the operation before it are dropped.
  const generation = useRef(0);
  const latest = useRef(props);
  latest.current = props;

  // The game id of a sign-in still waiting for the browser, which the native side holds a
  // callback port for: however the panel goes away, that sign-in is cancelled with it.
  const pendingLogin = useRef<string | null>(null);
  const cancelPendingLogin = () => {
    const pending = pendingLogin.current;
    if (pending === null) return;
    pendingLogin.current = null;
    cancelBrowserSignIn(pending).catch(() => {});
  };

  useEffect(() => {
    generation.current += 1;
    setBusy(null);
    setError(null);
    // Closed by the shell, or moved to another game: not only "Cancel" ends a sign-in.
    return cancelPendingLogin;
  }, [gameId, isOpen]);
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  if (!isOpen) return null;

  const run = async (kind: "signIn" | "signOut", operation: (isCurrent: () => boolean) => Promise<void>) => {
    const mine = ++generation.current;
    const isCurrent = () => generation.current === mine;
    setBusy(kind);
    setError(null);
    try {
      await operation(isCurrent);
    } catch (failure) {
      if (isCurrent()) setError(auth0ErrorText(failure));
    } finally {
      if (isCurrent()) setBusy(null);
    }
  };

  const logIn = () =>
    run("signIn", async (isCurrent) => {
      pendingLogin.current = gameId;
      let session: Auth0SessionSummary | null;
      try {
        session = await signInThroughBrowser(gameId, config);
      } finally {
        if (isCurrent()) pendingLogin.current = null;
      }
      if (!isCurrent()) return;
      latest.current.onAuth0SessionChanged(session);
      // Without the access this game needs the panel stays, now showing the account and why.
      if (requiredEntitlement && !grants(entitlementFlags(session), requiredEntitlement)) return;
      await latest.current.onAuthed();
      // The reload after a sign-in may unmount the panel meanwhile; the dialog must close anyway.
      latest.current.onClose();
    });

  const signOut = () =>
    run("signOut", async (isCurrent) => {
      await invokeCommand("auth_logout_auth0", { gameId });
      if (!isCurrent()) return;
      latest.current.onAuth0SessionChanged(null);
      latest.current.onClose();
    });

  const cancel = () => {
    if (!busy) {
      onClose();
      return;
    }
    generation.current += 1;
    pendingLogin.current = null;
    cancelBrowserSignIn(gameId).catch(() => {});
    setBusy(null);
    onClose();
  };

  return (
    <SignInModal
      title={PANEL_TITLE}
      busy={busy !== null}
      onClose={cancel}
      // While the browser sign-in waits, Escape is the "Cancel" the panel offers.
      onCancelBusy={auth0Session ? undefined : cancel}
    >
      {auth0Session ? (
        <AccountCard session={auth0Session} requiredEntitlement={requiredEntitlement} />
      ) : null}
      <ErrorBox text={error} />
      <div className="signin-actions">
        {auth0Session ? (
          <button type="button" className="qm-btn-secondary cyber-glitch-outline" disabled={busy !== null} onClick={signOut}>
            {busy === "signIn" ? SUBMIT_BUSY : busy === "signOut" ? SIGNING_OUT : SIGN_OUT}
          </button>
        ) : busy ? (
          <button type="button" className="qm-btn-secondary cyber-glitch-outline" onClick={cancel}>
            {CANCEL}
          </button>
        ) : (
          <button type="button" className="qm-btn-primary cyber-glitch" onClick={logIn}>
            {LOG_IN}
          </button>
        )}
      </div>
    </SignInModal>
  );
}

function AccountCard({ session, requiredEntitlement }: { session: Auth0SessionSummary; requiredEntitlement: string | null }) {
  const [pictureFailed, setPictureFailed] = useState(false);
  const name = typeof session.name === "string" && session.name !== "" ? session.name : null;
  const email = typeof session.email === "string" && session.email !== "" ? session.email : null;
  const picture = typeof session.picture === "string" && session.picture !== "" ? session.picture : null;
  const flags = entitlementFlags(session);
  const badge = (name ? [...name][0] : BADGE_FALLBACK).toUpperCase();
  return (
    <div className="account-card">
      <div className="account-card__who">
        {picture && !pictureFailed ? (
          // Shown as an image only: the address never becomes a link.
          <img className="account-card__picture" src={picture} alt="" referrerPolicy="no-referrer" onError={() => setPictureFailed(true)} />
        ) : (
          <span className="account-card__badge" aria-hidden="true">
            {badge}
          </span>
        )}
        <div>
          <p className="account-card__name">{name ?? MEMBER_FALLBACK}</p>
          {name && email && <p className="account-card__email text-foreground-muted">{email}</p>}
        </div>
      </div>
      {grantsAny(flags) && (
        <div className="account-card__access">
          <h3>{ACCESS_HEADING}</h3>
          <ul>
            {FLAG_ORDER.filter((flag) => flags[flag]).map((flag) => (
              <li key={flag} className="account-card__flag cyber-clip">
                {FLAG_LABELS[flag]}
              </li>
            ))}
          </ul>
        </div>
      )}
      {requiredEntitlement && !grants(flags, requiredEntitlement) && (
        <p className="account-card__notice" role="note">
          {missingAccessNotice(requiredEntitlement)}
        </p>
      )}
    </div>
  );
}
