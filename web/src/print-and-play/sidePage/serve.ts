// The export page's side: each run it is sent is the tab's own export run, started here.
import type { ExportInput, ExportOutcome } from "../exportRun";
import { failureText, type Channel, type FromExportPage, type ToExportPage } from "./protocol";

export type RunExport = (input: ExportInput, apiUri: string, progress: (text: string) => void) => Promise<ExportOutcome>;

export function serveExports(channel: Channel<ToExportPage, FromExportPage>, run: RunExport): void {
  channel.onmessage = ({ data }) => {
    if (data.kind !== "run") return;
    const { id } = data;
    run(data.input, data.apiUri, (text) => channel.postMessage({ kind: "progress", id, text })).then(
      (outcome) => channel.postMessage({ kind: "done", id, outcome }),
      (error: unknown) => channel.postMessage({ kind: "failed", id, error: failureText(error) }),
    );
  };
  channel.postMessage({ kind: "ready" });
}
