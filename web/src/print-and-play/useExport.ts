// The tab's export state around one run at a time.
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../runtime/bridge";
import { exportHere } from "./exportHere";
import type { DeckResult, ExportInput, ExportOutcome } from "./exportRun";
import { loadLayoutConfig } from "./layout/layoutStore";
import { nextPaint } from "./paint";
import { loadCardFonts } from "./render/fonts";
import { errorText, type RequireSession } from "./session";
import { pageSideExports } from "./sidePage/pageSideExports";
import { openFailed } from "./texts";

export interface ExportState {
  busy: boolean;
  /** The rest of the tab is held while busy, from the frame after the click on. */
  locked: boolean;
  progress: string | null;
  error: string | null;
  lastPath: string | null;
  results: DeckResult[];
  setError: (text: string | null) => void;
  run: (input: ExportInput) => Promise<void>;
  /** The card data runs will use, handed on ahead of them. */
  offerCards: (snapshot: NonNullable<ExportInput["snapshot"]>) => void;
  openPdf: (path: string) => Promise<void>;
}

const offerCards: ExportState["offerCards"] = (snapshot) => pageSideExports.offerCards(snapshot);

export function useExport(requireSession: RequireSession): ExportState {
  const [busy, setBusy] = useState(false);
  const [locked, setLocked] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [lastPath, setLastPath] = useState<string | null>(null);
  const [results, setResults] = useState<DeckResult[]>([]);
  const runs = useRef(0);

  // Every export first needs the card fonts and the layout, each loaded once for the page.
  // Loaded while the player picks a deck, they keep that work (the fonts are parsed on the
  // page's thread) out of the click; a failure shows when an export asks for them.
  // The export page starts with the tab too, and ends with it once no run needs it.
  useEffect(() => {
    loadCardFonts().catch(() => {});
    loadLayoutConfig().catch(() => {});
    pageSideExports.hold();
    return () => pageSideExports.release();
  }, []);

  const run = async (input: ExportInput) => {
    const mine = ++runs.current;
    setError(null);
    setResults([]);
    setLastPath(null);
    setBusy(true);
    // The rest of the tab is held a frame after the button: drawn in one frame with it, the two
    // held the page's thread past it. The run's input is taken already.
    let ended = false;
    void nextPaint().then(() => !ended && runs.current === mine && setLocked(true));
    let outcome: ExportOutcome | null = null;
    try {
      const here = () => exportHere(input, requireSession, setProgress);
      outcome = await pageSideExports.exportPdfs(input, { requireSession, progress: setProgress }, here, loadLayoutConfig);
    } catch (e) {
      setError(errorText(e));
    }
    ended = true;
    setProgress(null);
    setBusy(false);
    if (outcome) setLastPath(outcome.results[outcome.results.length - 1].path);
    // The end in three frames, as the start is in two: the button, then the rest of the tab, then
    // the results; drawn in one frame, they held the page's thread past it. A run started in
    // between owns the tab by then.
    await nextPaint();
    if (runs.current !== mine) return;
    setLocked(false);
    if (!outcome) return;
    const { results, warning } = outcome;
    await nextPaint();
    if (runs.current !== mine) return;
    setResults(results);
    setError(warning);
  };

  const openPdf = async (path: string) => {
    try {
      await invokeCommand("print_and_play_open_pdf", { path });
    } catch (e) {
      setError(openFailed(errorText(e)));
    }
  };

  return { busy, locked, progress, error, lastPath, results, setError, run, offerCards, openPdf };
}
