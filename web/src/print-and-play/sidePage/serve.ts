// The export page's side: each run it is sent is the tab's own export run, started here.
import type { ExportInput, ExportOutcome } from "../exportRun";
import { failureText, type CardSnapshot, type Channel, type FromExportPage, type ToExportPage } from "./protocol";

export type RunExport = (input: ExportInput, apiUri: string, progress: (text: string) => void) => Promise<ExportOutcome>;

export function serveExports(channel: Channel<ToExportPage, FromExportPage>, run: RunExport): void {
  let cards: { key: number; snapshot: CardSnapshot } | null = null;
  channel.onmessage = ({ data }) => {
    if (data.kind === "cards") return void (cards = { key: data.key, snapshot: data.snapshot });
    if (data.kind !== "run") return;
    const { id } = data;
    const input = data.cards === undefined ? data.input : { ...data.input, snapshot: cards?.key === data.cards ? cards.snapshot : null };
    run(input, data.apiUri, (text) => channel.postMessage({ kind: "progress", id, text })).then(
      (outcome) => channel.postMessage({ kind: "done", id, outcome }),
      (error: unknown) => channel.postMessage({ kind: "failed", id, error: failureText(error) }),
    );
  };
  channel.postMessage({ kind: "ready" });
}
