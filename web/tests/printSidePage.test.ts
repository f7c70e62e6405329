import { describe, expect, it } from "vitest";
import type { PrintDeck } from "../src/print-and-play/catalog/decks";
import type { ExportInput, ExportOutcome } from "../src/print-and-play/exportRun";
import type { TextLayoutConfig } from "../src/print-and-play/layout/layoutConfig";
import { errorText } from "../src/print-and-play/session";
import type { Channel, FromExportPage, ToExportPage } from "../src/print-and-play/sidePage/protocol";
import { serveExports, type RunExport } from "../src/print-and-play/sidePage/serve";
import { SideExports } from "../src/print-and-play/sidePage/sideExports";
import { FAILED_TO_GENERATE, FETCHING_CARD_DATA } from "../src/print-and-play/texts";

// Two ends of one channel: each message arrives later, as a copy, as between two pages. What
// the first end sends is kept in `sent`.
function channelPair<A, B>(sent: B[] = []): [Channel<A, B>, Channel<B, A>] {
  const ends: [Channel<A, B>, Channel<B, A>] = [
    { postMessage: (m) => (sent.push(structuredClone(m)), queueMicrotask(() => ends[1].onmessage?.({ data: structuredClone(m) }))), onmessage: null, close: () => {} },
    { postMessage: (m) => queueMicrotask(() => ends[0].onmessage?.({ data: structuredClone(m) })), onmessage: null, close: () => {} },
  ];
  return ends;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const deck: PrintDeck = { name: "Blue Sky", entries: [{ cardId: "A", quantity: 1 }], legends: [] };
const snapshot = { cards: [{ id: "A", name: "Drake" }] } as unknown as ExportInput["snapshot"];
const input: ExportInput = { mode: "account", decks: [deck], selectedDeck: deck, files: [], pasteText: "", snapshot, gameId: "g" };
const layout = { default: { marker: "stored" } } as unknown as TextLayoutConfig;
const outcome: ExportOutcome = { results: [{ id: "1", sourceLabel: "Account", deckName: "Blue Sky", path: "/d/Blue Sky.pdf", cardCount: 1, pageCount: 1 }], warning: null };

/**
 * The window's side against a fake shell. `serve` answers as the export page would once the
 * shell is asked to open it (nothing answers when it is absent); `open` may refuse.
 */
function setup(opts: { serve?: RunExport; open?: () => Promise<unknown> } = {}) {
  const calls: string[] = [];
  const sent: ToExportPage[] = [];
  const ran: { input: ExportInput; apiUri: string }[] = [];
  let gone: (() => void) | undefined;
  let giveUp: (() => void) | undefined;
  const side = new SideExports({
    host: {
      open: async () => {
        calls.push("open");
        await opts.open?.();
        const [, pageEnd] = channels[channels.length - 1];
        if (opts.serve) serveExports(pageEnd, (i, apiUri, progress) => (ran.push({ input: i, apiUri }), opts.serve!(i, apiUri, progress)));
      },
      close: async () => void calls.push("close"),
      onClosed: async (g) => {
        calls.push("listen");
        gone = g;
        return async () => void calls.push("unlisten");
      },
    },
    channel: () => {
      channels.push(channelPair<FromExportPage, ToExportPage>(sent));
      return channels[channels.length - 1][0];
    },
    readyTimeout: (g) => {
      giveUp = g;
      return () => (giveUp = undefined);
    },
    abandonSave: async () => void calls.push("abandon"),
  });
  const channels: [Channel<FromExportPage, ToExportPage>, Channel<ToExportPage, FromExportPage>][] = [];
  const progress: string[] = [];
  const hereRuns: string[] = [];
  const exportPdfs = (i: ExportInput = input) =>
    side.exportPdfs(i, { requireSession: async () => ({ token: "secret", apiUri: "http://g" }), progress: (t) => progress.push(t) }, async () => {
      hereRuns.push(i.mode);
      return outcome;
    }, async () => layout);
  return { side, calls, sent, ran, progress, hereRuns, exportPdfs, gone: () => gone!(), giveUp: () => giveUp?.() };
}

// A run on the export page that goes on until `finish`.
async function runHeldOpen() {
  let finish: (o: ExportOutcome) => void = () => {};
  const t = setup({ serve: () => new Promise((resolve) => (finish = resolve)) });
  t.side.hold();
  const run = t.exportPdfs();
  await settle();
  return { t, run, finish: (o: ExportOutcome) => finish(o) };
}

describe("exports on the export page", () => {
  it("runs there with the texts in order, the player's layout, and no token", async () => {
    const t = setup({ serve: async (_i, _a, progress) => (progress('Rendering "Blue Sky"...'), progress("Saving PDF..."), outcome) });
    t.side.hold();
    t.side.offerCards(input.snapshot!);
    await expect(t.exportPdfs()).resolves.toEqual(outcome);
    expect(t.progress).toEqual([FETCHING_CARD_DATA, 'Rendering "Blue Sky"...', "Saving PDF..."]);
    expect(t.ran).toEqual([{ input: { ...input, layoutConfig: layout }, apiUri: "http://g" }]);
    expect(JSON.stringify(t.ran)).not.toContain("secret");
    expect(t.hereRuns).toEqual([]);
    // A second run takes the same page; it ends with the tab.
    await t.exportPdfs({ ...input, layoutConfig: { default: {} } as unknown as TextLayoutConfig });
    expect(t.ran[1].input.layoutConfig).toEqual({ default: {} });
    expect(t.calls).toEqual(["listen", "open"]);
    // The card data went ahead, once; the runs name it.
    expect(t.sent.map((m) => [m.kind, m.kind === "run" ? [m.cards, m.input.snapshot] : m.key])).toEqual([
      ["cards", 1],
      ["run", [1, null]],
      ["run", [1, null]],
    ]);
    // New card data goes with the run that first needs it.
    const fresh = { cards: [{ id: "B" }] } as unknown as ExportInput["snapshot"];
    await t.exportPdfs({ ...input, snapshot: fresh });
    expect(t.ran[2].input.snapshot).toEqual(fresh);
    expect(t.sent.slice(3).map((m) => m.kind)).toEqual(["cards", "run"]);
    t.side.release();
    await settle();
    expect(t.calls).toEqual(["listen", "open", "unlisten", "close"]);
  });

  it("fails with the run's own text, trimmed as the tab trims it", async () => {
    for (const thrown of [new Error("Deck \"X\" has no cards."), "Failed to save: disk full", new Error("Error: nested")]) {
      const t = setup({ serve: async () => Promise.reject(thrown) });
      t.side.hold();
      const failure = await t.exportPdfs().then(() => null, (e: unknown) => e);
      expect(errorText(failure)).toBe(errorText(thrown));
    }
  });

  it("runs on this page where the export page cannot be had", async () => {
    const refused = setup({ open: async () => Promise.reject("Command plugin:__shell|open_side_page not found") });
    refused.side.hold();
    await expect(refused.exportPdfs()).resolves.toEqual(outcome);
    await refused.exportPdfs();
    expect(refused.hereRuns).toEqual(["account", "account"]);
    // Asked once: later runs stay here without asking again.
    expect(refused.calls.filter((c) => c === "open")).toHaveLength(1);

    const silent = setup(); // opens, but the page never says it is ready
    silent.side.hold();
    const run = silent.exportPdfs();
    await settle();
    silent.giveUp();
    await expect(run).resolves.toEqual(outcome);
    expect(silent.hereRuns).toEqual(["account"]);
    expect(silent.calls).toEqual(["listen", "open", "unlisten", "close"]);
  });

  it("fails a run whose page ended under it, and opens a new page for the next", async () => {
    const { t, run, finish } = await runHeldOpen();
    t.gone();
    await expect(run).rejects.toBe(FAILED_TO_GENERATE);
    const next = t.exportPdfs();
    await settle();
    finish(outcome);
    await expect(next).resolves.toEqual(outcome);
    expect(t.calls).toEqual(["listen", "open", "unlisten", "abandon", "listen", "open"]);
  });

  it("keeps the page while a run needs it, and asks the shell in turn", async () => {
    const { t, run, finish } = await runHeldOpen();
    t.side.release(); // the tab closes mid-run
    await settle();
    expect(t.calls).toEqual(["listen", "open"]);
    finish(outcome);
    await expect(run).resolves.toEqual(outcome);
    await settle();
    expect(t.calls).toEqual(["listen", "open", "unlisten", "close"]);

    // Opened and closed again before the shell answered: nothing is left open.
    const quick = setup({ serve: async () => outcome });
    quick.side.hold();
    quick.side.release();
    quick.side.hold();
    quick.side.release();
    await settle();
    await settle();
    const opens = quick.calls.filter((c) => c === "open").length;
    expect(quick.calls.filter((c) => c === "close").length).toBeGreaterThanOrEqual(opens);
    expect(quick.calls.lastIndexOf("close")).toBeGreaterThan(quick.calls.lastIndexOf("open"));
  });
});
