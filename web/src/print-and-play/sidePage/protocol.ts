// What the window's page and the export page say to each other. The export page runs in a web
// process of its own, so the hundreds of megabytes a deck is drawn in come and go there, and
// the window's page, which the player is using meanwhile, waits on none of it.
import type { ExportInput, ExportOutcome } from "../exportRun";

/** The export page among the program's own pages, and the channel both listen on. */
export const EXPORT_PAGE = "print-and-play-export.html";
export const EXPORT_CHANNEL = "print-and-play-export";

export type CardSnapshot = NonNullable<ExportInput["snapshot"]>;

export type ToExportPage =
  /**
   * The card data runs refer to by `key`, sent ahead of them (copying it took the window's page
   * milliseconds): only the last one sent is kept.
   */
  | { kind: "cards"; key: number; snapshot: CardSnapshot }
  /** `input.snapshot` is left out when `cards` names card data sent before. */
  | { kind: "run"; id: number; input: ExportInput; cards?: number; apiUri: string };

export type FromExportPage =
  /** Sent once, as the page starts listening. */
  | { kind: "ready" }
  | { kind: "progress"; id: number; text: string }
  | { kind: "done"; id: number; outcome: ExportOutcome }
  /** `error` is the failure's own text, before the tab trims it. */
  | { kind: "failed"; id: number; error: string };

/** The part of a BroadcastChannel both sides use; tests pass their own. */
export interface Channel<In, Out> {
  postMessage: (message: Out) => void;
  onmessage: ((event: { data: In }) => void) | null;
  close: () => void;
}

/** A failure as it was thrown, as text: the tab makes the same text of it on either side. */
export const failureText = (error: unknown): string => (typeof error === "string" ? error : String(error));
