// The launcher version and self-update state in the header; owns the update dialog.
import { useEffect, useRef, useState } from "react";
import { percentShown } from "./format";
import * as t from "./texts";
import { UpdateFlow, type UpdateState } from "./updateFlow";
import { UpdateModal } from "./UpdateModal";
import "./updater.css";

export interface UpdaterWidgetProps {
  addDebug: (line: string) => void;
  themeClassName: string;
}

export function UpdaterWidget({ addDebug, themeClassName }: UpdaterWidgetProps) {
  // The runtime hands a new addDebug on every change; the flow lives as long as the widget.
  const addDebugRef = useRef(addDebug);
  addDebugRef.current = addDebug;
  const flowRef = useRef<UpdateFlow | null>(null);
  if (flowRef.current === null) flowRef.current = new UpdateFlow((line) => addDebugRef.current(line));
  const flow = flowRef.current;
  const [state, setState] = useState<UpdateState>(flow.snapshot);

  useEffect(() => {
    const unsubscribe = flow.subscribe(setState);
    flow.start();
    return () => {
      unsubscribe();
      flow.dispose();
    };
  }, [flow]);

  return (
    <>
      <HeaderStatus state={state} />
      <UpdateModal
        phase={state.phase}
        version={state.updateVersion}
        progress={state.progress}
        downloadedBytes={state.downloadedBytes}
        totalBytes={state.totalBytes}
        installed={state.installed}
        restartError={state.restartError}
        themeClassName={themeClassName}
        onRestart={() => void flow.restart()}
        onDismiss={() => void flow.dismiss()}
      />
    </>
  );
}

function HeaderStatus({ state }: { state: UpdateState }) {
  const { phase } = state;
  if (phase === "downloading" || phase === "verifying") {
    const percent = percentShown(state.progress);
    const label = phase === "verifying" ? t.WIDGET_VERIFYING : percent === null ? t.WIDGET_DOWNLOADING : `${percent}%`;
    return (
      <div className="updater-widget" data-update-phase={phase}>
        <div className="updater-widget__bar">
          {percent === null ? (
            <div className="updater-bar__pulse" />
          ) : (
            <div className="updater-bar__fill" style={{ width: `${percent}%` }} />
          )}
        </div>
        <span className="updater-widget__text">{label}</span>
      </div>
    );
  }
  const text =
    phase === "ready"
      ? t.WIDGET_READY
      : phase === "restarting"
        ? t.WIDGET_RESTARTING
        : phase === "checking" && state.currentVersion === "0.0.0"
          ? t.WIDGET_CHECKING
          : t.versionLabel(state.currentVersion);
  const tone =
    phase === "ready" ? " updater-widget__text--ready" : phase === "restarting" || text === t.WIDGET_CHECKING ? " updater-pulse" : "";
  return (
    <div className="updater-widget" data-update-phase={phase}>
      <span className={`updater-widget__text${tone}`}>{text}</span>
    </div>
  );
}
