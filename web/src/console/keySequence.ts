// Shift, c, c within a second of each other toggles the ConsoleLogger.
export const KEY_STEP_WINDOW_MS = 1000;

export interface KeySequence {
  last: "none" | "shift" | "c";
  at: number;
}

export const KEY_SEQUENCE_START: KeySequence = { last: "none", at: 0 };

export function advanceKeySequence(state: KeySequence, key: string, now: number): { state: KeySequence; toggle: boolean } {
  if (key === "Shift") return { state: { last: "shift", at: now }, toggle: false };
  if (key === "c" || key === "C") {
    const fresh = now - state.at < KEY_STEP_WINDOW_MS;
    if (state.last === "shift" && fresh) return { state: { last: "c", at: now }, toggle: false };
    if (state.last === "c" && fresh) return { state: KEY_SEQUENCE_START, toggle: true };
  }
  return { state: KEY_SEQUENCE_START, toggle: false };
}

/** Keys that toggle the DebugConsole, wherever the focus is. */
export function isDebugConsoleKey(key: string): boolean {
  return key === "`" || key === "~";
}
