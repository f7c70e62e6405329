// The update dialog: over the whole document, above every other layer (a sign-in dialog shown
// after it included), with no way out but "Okay" once the update is ready, and "Back to
// launcher" once an install or restart failed.
import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { themeClassOf } from "../presentation/presentations";
import { useModalDialog } from "../presentation/useModalDialog";
import { percentShown, statusText } from "./format";
import * as t from "./texts";
import type { UpdatePhase } from "./phase";

export interface UpdateModalProps {
  phase: UpdatePhase;
  version: string | null;
  progress: number | null;
  downloadedBytes: number;
  totalBytes: number | null;
  installed: boolean;
  restartError: string | null;
  themeClassName: string;
  onRestart: () => void;
  onDismiss: () => void;
}

const SHOWN: readonly UpdatePhase[] = ["downloading", "verifying", "ready", "restarting"];
const HEADING_ID = "launcher-update-heading";

export function UpdateModal(props: UpdateModalProps) {
  if (!SHOWN.includes(props.phase)) return null;
  return <ShownUpdateModal {...props} />;
}

function ShownUpdateModal(props: UpdateModalProps) {
  const { phase, version, progress, downloadedBytes, totalBytes, installed, restartError, themeClassName, onRestart, onDismiss } =
    props;
  const dialog = useRef<HTMLDialogElement>(null);
  const okay = useRef<HTMLButtonElement>(null);
  // No onEscape: the way out is "Okay", or "Back to launcher" after a failure; Escape leaves it as it is.
  useModalDialog(dialog, { above: true });

  useEffect(() => {
    if (phase === "ready") okay.current?.focus();
  }, [phase]);

  const percent = percentShown(progress);
  const status = statusText(phase, progress, downloadedBytes, totalBytes);

  const body =
    phase === "ready" ? (
      <>
        <div className="update-modal__check" aria-hidden="true">
          <svg viewBox="0 0 24 24" width="40" height="40">
            <circle cx="12" cy="12" r="11" fill="none" stroke="currentColor" strokeWidth="2" />
            <path d="M7 12.5l3.2 3.2L17 9" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" strokeLinejoin="round" />
          </svg>
        </div>
        <h2 id={HEADING_ID} className="update-modal__heading">
          {t.READY_HEADING}
        </h2>
        <p className="update-modal__text">{t.readyText(version, installed)}</p>
        {restartError && (
          <div className="update-modal__error" role="alert">
            {restartError}
          </div>
        )}
        <button ref={okay} type="button" className="update-modal__okay" onClick={onRestart}>
          {t.OKAY}
        </button>
        {restartError && (
          <button type="button" className="update-modal__back" onClick={onDismiss}>
            {t.BACK_TO_LAUNCHER}
          </button>
        )}
      </>
    ) : (
      <>
        <div className="update-modal__ring" aria-hidden="true" />
        <h2 id={HEADING_ID} className="update-modal__heading">
          {phase === "restarting" ? t.HEADING_RESTARTING : t.HEADING_UPDATING}
        </h2>
        <p className="update-modal__text">
          {phase === "downloading" ? t.downloadingVersion(version) : phase === "verifying" ? t.VERIFYING_TEXT : t.RESTARTING_TEXT}
        </p>
        <div
          className="update-modal__bar"
          role="progressbar"
          aria-label={t.PROGRESS_LABEL}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent ?? undefined}
          aria-valuetext={status}
        >
          {percent === null ? (
            <div className="updater-bar__pulse" />
          ) : (
            <div className="updater-bar__fill" style={{ width: `${percent}%` }} />
          )}
        </div>
        <div className="update-modal__steps">
          <span>{phase === "downloading" ? t.STEP_DOWNLOADING : phase === "verifying" ? t.STEP_VERIFYING : t.STEP_RESTARTING}</span>
          <span className="update-modal__status">{status}</span>
        </div>
      </>
    );

  return createPortal(
    <dialog
      ref={dialog}
      className={`modal-layer update-modal ${themeClassOf(themeClassName)}`}
      role="dialog"
      aria-labelledby={HEADING_ID}
      data-update-phase={phase}
      tabIndex={-1}
    >
      <div className="update-modal__panel">{body}</div>
    </dialog>,
    document.body,
  );
}
