// Log in to the game server with e-mail and password, or register with an invite code.
import { useRef, useState, type FormEvent } from "react";
import { invokeCommand } from "../runtime/bridge";
import { checkForm, serverLabel, signInErrorText, withoutTrailingSlashes, type FormMode } from "./formRules";
import { ErrorBox, SignInModal } from "./SignInModal";
import {
  EMAIL,
  EMAIL_PLACEHOLDER,
  INVITE_CODE,
  INVITE_PLACEHOLDER,
  MODE_LOGIN,
  MODE_SIGNUP,
  PASSWORD,
  PASSWORD_PLACEHOLDER,
  SERVER_PREFIX,
  SUBMIT_BUSY,
  SUBMIT_LOGIN,
  SUBMIT_SIGNUP,
  TITLE_LOGIN,
  TITLE_SIGNUP,
} from "./texts";

export interface GameServerSignInFormProps {
  apiUri: string;
  gameId: string;
  onClose: () => void;
  onAuthed: () => void | Promise<void>;
}

export function GameServerSignInForm({ apiUri, gameId, onClose, onAuthed }: GameServerSignInFormProps) {
  const [mode, setMode] = useState<FormMode>("login");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [inviteCode, setInviteCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Blocks a second submission fired before the busy render lands.
  const running = useRef(false);
  const address = withoutTrailingSlashes(apiUri);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      const problem = checkForm(mode, { email, password, inviteCode });
      if (problem !== null) throw problem;
      if (mode === "login") {
        await invokeCommand("auth_login", { apiUri: address, email, password, gameId });
      } else {
        await invokeCommand("auth_signup", { apiUri: address, email, password, inviteCode: inviteCode.trim(), gameId });
      }
      void Promise.resolve(onAuthed()).catch(() => {});
      onClose();
    } catch (failure) {
      setError(signInErrorText(failure));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const modeButton = (value: FormMode, label: string) => (
    <button
      type="button"
      className={`signin-mode${mode === value ? " signin-mode--active" : ""}`}
      aria-pressed={mode === value}
      onClick={() => {
        if (!busy) setMode(value);
      }}
    >
      {label}
    </button>
  );

  return (
    <SignInModal title={mode === "login" ? TITLE_LOGIN : TITLE_SIGNUP} busy={busy} onClose={onClose}>
      <form className="signin-form" onSubmit={submit} noValidate>
        <div className="signin-modes">
          {modeButton("login", MODE_LOGIN)}
          {modeButton("signup", MODE_SIGNUP)}
        </div>
        <label className="signin-field">
          <span>{EMAIL}</span>
          <input
            type="email"
            data-autofocus
            autoComplete="username"
            placeholder={EMAIL_PLACEHOLDER}
            value={email}
            disabled={busy}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <label className="signin-field">
          <span>{PASSWORD}</span>
          <input
            type="password"
            autoComplete={mode === "login" ? "current-password" : "new-password"}
            placeholder={PASSWORD_PLACEHOLDER}
            value={password}
            disabled={busy}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {mode === "signup" && (
          <label className="signin-field">
            <span>{INVITE_CODE}</span>
            <input
              type="text"
              autoComplete="off"
              placeholder={INVITE_PLACEHOLDER}
              value={inviteCode}
              disabled={busy}
              onChange={(e) => setInviteCode(e.target.value)}
            />
          </label>
        )}
        <ErrorBox text={error} />
        <div className="signin-footer">
          <span className="signin-server text-foreground-muted">
            {SERVER_PREFIX}
            {serverLabel(address)}
          </span>
          <button type="submit" className="qm-btn-primary cyber-glitch signin-submit" disabled={busy}>
            {busy ? SUBMIT_BUSY : mode === "login" ? SUBMIT_LOGIN : SUBMIT_SIGNUP}
          </button>
        </div>
      </form>
    </SignInModal>
  );
}
