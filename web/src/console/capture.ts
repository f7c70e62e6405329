// Captures the page console from the first script evaluation on, so the ConsoleLogger can show
// lines written before it was mounted.
export type ConsoleEntryType = "log" | "error" | "warn";

export interface ConsoleEntry {
  type: ConsoleEntryType;
  message: string;
}

export const consoleCaptureQueue: ConsoleEntry[] = [];

const CAPTURED: readonly ConsoleEntryType[] = ["log", "error", "warn"];
const installed = Symbol.for("quill.consoleCapture");

function plainText(value: unknown): string {
  try {
    return String(value);
  } catch {
    // Objects without a prototype have no string form of their own.
    return Object.prototype.toString.call(value);
  }
}

export function formatConsoleArgs(args: readonly unknown[]): string {
  return args
    .map((arg) => {
      if (typeof arg !== "object") return plainText(arg);
      try {
        return JSON.stringify(arg, null, 2) ?? plainText(arg);
      } catch {
        return plainText(arg);
      }
    })
    .join(" ");
}

/** Wraps log, error and warn of the given console; installing twice does nothing. */
export function installConsoleCapture(target: Console = console, queue: ConsoleEntry[] = consoleCaptureQueue): void {
  const marked = target as Console & { [installed]?: boolean };
  if (marked[installed]) return;
  marked[installed] = true;
  for (const type of CAPTURED) {
    const original = target[type].bind(target);
    target[type] = (...args: unknown[]) => {
      original(...args);
      try {
        queue.push({ type, message: formatConsoleArgs(args) });
      } catch {
        // A logging call never fails because of the capture.
      }
    };
  }
}

export function entryLine(entry: ConsoleEntry): string {
  return `[${entry.type.toUpperCase()}] ${entry.message}`;
}
