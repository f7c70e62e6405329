// The encoder's own worker, started by a drawing worker (sheetWorker.ts) for itself.
import { rowsEncoder, type EncoderAnswer, type RowsMessage } from "./rowsEncoder";
import { transferOf } from "./sheetJobs";

interface WorkerScope {
  onmessage: ((event: MessageEvent<RowsMessage>) => void) | null;
  postMessage: (message: EncoderAnswer, transfer: Transferable[]) => void;
}
const scope = globalThis as unknown as WorkerScope;
const take = rowsEncoder((message) => scope.postMessage(message, transferOf(message)));
scope.onmessage = ({ data }) => take(data);
