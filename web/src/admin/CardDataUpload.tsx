// Card Data Upload: a CSV file sent to the game server, whole or as a merge.
import { Count, Box, ErrorBox } from "./parts";
import { fileNameOf } from "./rules";
import {
  INSERTED_SKUS,
  PARTIAL_UPDATE,
  REMOVED_CARDS,
  SELECT_CSV,
  TOTAL_CARDS,
  UPLOAD,
  UPLOADING,
  UPLOAD_SUCCESSFUL,
  UPLOAD_TITLE,
} from "./texts";
import type { CardDataModel } from "./useCardData";

export function CardDataUpload({ model }: { model: CardDataModel }) {
  const { busy, filePath, result } = model;
  return (
    <Box title={UPLOAD_TITLE}>
      <div className="admin-row">
        <button type="button" className="qm-btn-secondary admin-button" onClick={() => void model.chooseFile()}>
          {SELECT_CSV}
        </button>
        {filePath !== null && <span className="admin-mono">{fileNameOf(filePath)}</span>}
      </div>
      <label className="admin-check">
        <input
          type="checkbox"
          checked={model.partialUpdate}
          onChange={(e) => model.setPartialUpdate(e.target.checked)}
        />
        {PARTIAL_UPDATE}
      </label>
      <button
        type="button"
        className="qm-btn-primary cyber-glitch admin-button"
        disabled={busy || filePath === null}
        onClick={() => void model.upload()}
      >
        {busy ? UPLOADING : UPLOAD}
      </button>
      <ErrorBox text={model.error} />
      {result && (
        <div className="admin-result">
          <div className="admin-result-title">{UPLOAD_SUCCESSFUL}</div>
          <Count label={TOTAL_CARDS} value={result.totalCards} />
          <Count label={INSERTED_SKUS} value={result.insertedSkus} />
          <Count label={REMOVED_CARDS} value={result.removedCards} />
          {typeof result.message === "string" && result.message !== "" && (
            <p className="admin-text">{result.message}</p>
          )}
        </div>
      )}
    </Box>
  );
}
