// The Card Data view of Auth0 games: one button that has the game server re-ingest its cards.
import { Box, Count, ErrorBox } from "./parts";
import {
  CARDS,
  CATALOG_TEXT,
  CATALOG_TITLE,
  HEADING_CARD_DATA,
  REFRESH,
  REFRESHED,
  REFRESHING,
  REMOVED_CARDS,
  UPDATED_PRINTINGS,
} from "./texts";
import type { CardDataModel } from "./useCardData";

export function CardDataView({ model, canRefresh }: { model: CardDataModel; canRefresh: boolean }) {
  const { busy, result, error } = model;
  return (
    <div className="admin-tab">
      <h2 className="admin-heading">{HEADING_CARD_DATA}</h2>
      <Box title={CATALOG_TITLE}>
        <p className="admin-text">{CATALOG_TEXT}</p>
        <button
          type="button"
          className="qm-btn-primary cyber-glitch admin-button"
          disabled={busy || !canRefresh}
          onClick={() => void model.refresh()}
        >
          {busy ? REFRESHING : REFRESH}
        </button>
        <ErrorBox text={error} />
        {result && (
          <div className="admin-result">
            <div className="admin-result-title">{REFRESHED}</div>
            <Count label={CARDS} value={result.totalCards} />
            <Count label={UPDATED_PRINTINGS} value={result.insertedSkus} />
            <Count label={REMOVED_CARDS} value={result.removedCards} />
          </div>
        )}
      </Box>
    </div>
  );
}
