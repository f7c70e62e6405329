// The layer every sign-in screen sits in: a blurred backdrop over the whole window and a panel.
import { useId, type ReactNode } from "react";
import { CLOSE } from "./texts";

export interface SignInModalProps {
  title: string;
  busy?: boolean;
  onClose: () => void;
  children?: ReactNode;
}

export function SignInModal({ title, busy = false, onClose, children }: SignInModalProps) {
  const titleId = useId();
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <div className="signin-layer">
      <div className="signin-backdrop" aria-hidden="true" onClick={close} />
      <div className="signin-panel cyber-clip" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="signin-panel__head">
          <h2 id={titleId} className="signin-panel__title">
            {title}
          </h2>
          <button type="button" className="signin-close" aria-label={CLOSE} disabled={busy} onClick={close}>
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export function ErrorBox({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p className="signin-error" role="alert">
      {text}
    </p>
  );
}
