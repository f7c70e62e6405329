import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { consoleCaptureQueue, entryLine, type ConsoleEntry } from "./capture";
import { copyText } from "./clipboard";
import { KEY_SEQUENCE_START, advanceKeySequence } from "./keySequence";
import { LOGGER_CLEAR, LOGGER_COPY, LOGGER_HIDE, LOGGER_MINIMISE, LOGGER_RESTORE, LOGGER_TITLE } from "./texts";

export const QUEUE_DRAIN_MS = 100;
const MINIMISED_TAIL = 3;

const toneClass: Record<ConsoleEntry["type"], string> = {
  error: "console-logger__entry--error",
  warn: "console-logger__entry--warn",
  log: "console-logger__entry--log",
};

export function ConsoleLogger() {
  const [entries, setEntries] = useState<ConsoleEntry[]>([]);
  const [visible, setVisible] = useState(false);
  const [minimised, setMinimised] = useState(false);
  const [position, setPosition] = useState({ x: 20, y: 20 });
  const dragOffset = useRef<{ dx: number; dy: number } | null>(null);
  const body = useRef<HTMLDivElement>(null);

  // Drains the page-wide queue whether or not the window is shown.
  useEffect(() => {
    const timer = setInterval(() => {
      if (consoleCaptureQueue.length === 0) return;
      const moved = consoleCaptureQueue.splice(0);
      setEntries((old) => old.concat(moved));
    }, QUEUE_DRAIN_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    let sequence = KEY_SEQUENCE_START;
    const onKey = (event: KeyboardEvent) => {
      const step = advanceKeySequence(sequence, event.key, Date.now());
      sequence = step.state;
      if (step.toggle) setVisible((v) => !v);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    const onMove = (event: MouseEvent) => {
      const offset = dragOffset.current;
      if (offset) setPosition({ x: event.clientX - offset.dx, y: event.clientY - offset.dy });
    };
    const onUp = () => {
      dragOffset.current = null;
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, []);

  useEffect(() => {
    if (!minimised && body.current) body.current.scrollTop = body.current.scrollHeight;
  }, [entries, minimised, visible]);

  if (!visible) return null;

  const startDrag = (event: ReactMouseEvent) => {
    dragOffset.current = { dx: event.clientX - position.x, dy: event.clientY - position.y };
  };
  const shown = minimised ? entries.slice(-MINIMISED_TAIL) : entries;

  return (
    <div
      className={`console-logger${minimised ? " console-logger--minimised" : ""}`}
      style={{ left: position.x, top: position.y }}
      data-testid="console-logger"
    >
      <div className="console-logger__bar" onMouseDown={startDrag}>
        <span className="console-logger__title">{LOGGER_TITLE(entries.length)}</span>
        <div className="console-logger__buttons" onMouseDown={(event) => event.stopPropagation()}>
          <button type="button" onClick={() => copyText(entries.map(entryLine).join("\n"))}>
            {LOGGER_COPY}
          </button>
          <button type="button" onClick={() => setEntries([])}>
            {LOGGER_CLEAR}
          </button>
          <button type="button" onClick={() => setMinimised((m) => !m)}>
            {minimised ? LOGGER_RESTORE : LOGGER_MINIMISE}
          </button>
          <button type="button" onClick={() => setVisible(false)}>
            {LOGGER_HIDE}
          </button>
        </div>
      </div>
      <div className="console-logger__body" ref={body}>
        {shown.map((entry, i) => (
          <div key={i} className={toneClass[entry.type]}>
            {entryLine(entry)}
          </div>
        ))}
      </div>
    </div>
  );
}
