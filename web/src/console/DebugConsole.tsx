import { useEffect, useRef, useState } from "react";
import { errorText, invokeCommand } from "../runtime/bridge";
import { copyText } from "./clipboard";
import { debugPrefix, debugTone, refreshReportLines } from "./debugLines";
import {
  DEBUG_CLOSE,
  DEBUG_COPY_ALL,
  DEBUG_EMPTY,
  DEBUG_FOOTER,
  DEBUG_PROMPT,
  DEBUG_REFRESH,
  DEBUG_REFRESH_ICON,
  DEBUG_REFRESHING,
  DEBUG_REFRESHING_ICON,
  DEBUG_TITLE,
  REFRESH_COMPLETE,
  REFRESH_ERROR_PREFIX,
  REFRESH_LINE_PREFIX,
  REFRESH_STARTED,
} from "./texts";

export interface DebugConsoleProps {
  messages: string[];
  isOpen: boolean;
  onClose: () => void;
  addDebug: (line: string) => void;
  onManifestSync: () => Promise<void>;
}

export function DebugConsole({ messages, isOpen, onClose, addDebug, onManifestSync }: DebugConsoleProps) {
  const [refreshing, setRefreshing] = useState(false);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, onClose]);

  useEffect(() => {
    if (isOpen && body.current) body.current.scrollTop = body.current.scrollHeight;
  }, [isOpen, messages]);

  if (!isOpen) return null;

  const refresh = async () => {
    addDebug(REFRESH_STARTED);
    setRefreshing(true);
    try {
      const report = await invokeCommand<string>("force_refresh_all_manifests");
      for (const line of refreshReportLines(report)) addDebug(REFRESH_LINE_PREFIX + line);
      addDebug(REFRESH_COMPLETE);
      await onManifestSync();
    } catch (error) {
      addDebug(REFRESH_ERROR_PREFIX + errorText(error));
    } finally {
      setRefreshing(false);
    }
  };

  const [press, tilde, or, backtick, toggle] = DEBUG_FOOTER;
  return (
    <div
      className="debug-console"
      data-testid="debug-console"
      onClick={(event) => event.stopPropagation()}
      onWheel={(event) => event.stopPropagation()}
    >
      <div className="debug-console__panel">
        <div className="debug-console__header">
          <h2 className="debug-console__title">
            <span className="debug-console__prompt">{DEBUG_PROMPT}</span> {DEBUG_TITLE}
          </h2>
          <div className="debug-console__buttons">
            <button type="button" onClick={refresh} disabled={refreshing}>
              {refreshing ? (
                <>
                  <span className="debug-console__spin">{DEBUG_REFRESHING_ICON}</span> {DEBUG_REFRESHING}
                </>
              ) : (
                <>
                  {DEBUG_REFRESH_ICON} {DEBUG_REFRESH}
                </>
              )}
            </button>
            <button type="button" onClick={() => copyText(messages.join("\n"))}>
              {DEBUG_COPY_ALL}
            </button>
            <button type="button" onClick={onClose}>
              {DEBUG_CLOSE}
            </button>
          </div>
        </div>
        <div className="debug-console__body" ref={body}>
          {messages.length === 0 ? (
            <div className="debug-console__empty">{DEBUG_EMPTY}</div>
          ) : (
            messages.map((line, i) => (
              <div key={i} className={`debug-console__line debug-console__line--${debugTone(line)}`}>
                <span className="debug-console__index">{debugPrefix(i)}</span> {line}
              </div>
            ))
          )}
        </div>
        <div className="debug-console__footer">
          {press}
          <kbd>{tilde}</kbd>
          {or}
          <kbd>{backtick}</kbd>
          {toggle}
        </div>
      </div>
    </div>
  );
}
