// How the DebugConsole writes and colours a debug line. The tests are case-sensitive on purpose.
export type DebugTone = "error" | "warn" | "success" | "plain";

export function debugTone(line: string): DebugTone {
  if (line.includes("ERROR") || line.includes("error") || line.includes("fail")) return "error";
  if (line.includes("warn")) return "warn";
  if (line.includes("success")) return "success";
  return "plain";
}

/** Position from 0, at least three digits; longer numbers are never cut. */
export function debugPrefix(index: number): string {
  return `[${String(index).padStart(3, "0")}]`;
}

/** Non-blank lines of the refresh report, each kept as received. */
export function refreshReportLines(report: unknown): string[] {
  return String(report ?? "")
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "");
}

/** How many debug lines the runtime keeps: the newest, since each new line renders the shell again. */
export const MAX_DEBUG_LINES = 2000;

/** The lines with `line` added at the end, the oldest let go beyond MAX_DEBUG_LINES. */
export function withDebugLine(lines: readonly string[], line: string): string[] {
  const kept = lines.length >= MAX_DEBUG_LINES ? lines.slice(lines.length - MAX_DEBUG_LINES + 1) : [...lines];
  kept.push(line);
  return kept;
}
