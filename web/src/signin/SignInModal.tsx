// The layer every sign-in screen sits in: a blurred backdrop over the whole window and a panel,
// shown as the platform's modal dialog.
import { useId, useRef, type ReactNode } from "react";
import { useModalDialog } from "../presentation/useModalDialog";
import { CLOSE } from "./texts";

export interface SignInModalProps {
  title: string;
  busy?: boolean;
  onClose: () => void;
  /** What Escape does while busy; without it a busy dialog stays open. */
  onCancelBusy?: () => void;
  children?: ReactNode;
}

export function SignInModal({ title, busy = false, onClose, onCancelBusy, children }: SignInModalProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDialogElement>(null);
  const close = () => {
    if (!busy) onClose();
  };
  useModalDialog(dialog, { onEscape: busy ? onCancelBusy : onClose });
  return (
    <dialog ref={dialog} className="modal-layer signin-layer" role="dialog" aria-labelledby={titleId} tabIndex={-1}>
      <div className="signin-backdrop" aria-hidden="true" onClick={close} />
      <div className="signin-panel cyber-clip">
        <div className="signin-panel__head">
          <h2 id={titleId} className="signin-panel__title">
            {title}
          </h2>
          <button type="button" className="signin-close" aria-label={CLOSE} disabled={busy} onClick={close}>
            ×
          </button>
        </div>
        <div className="signin-panel__body" data-dialog-body>
          {children}
        </div>
      </div>
    </dialog>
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
