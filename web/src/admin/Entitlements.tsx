// Entitlements of one account: look up, revoke, grant the tab's game.
import { Box, ErrorBox } from "./parts";
import {
  ENTITLEMENTS_TITLE,
  GRANT_ACCESS,
  LOOKUP,
  NO_ENTITLEMENTS,
  PLAYER_EMAIL,
  PLAYER_EMAIL_PLACEHOLDER,
  REVOKE,
  entitlementsFor,
  noEntitlement,
} from "./texts";
import type { EntitlementsModel } from "./useEntitlements";

export function Entitlements({ model, gameId }: { model: EntitlementsModel; gameId: string }) {
  const { result, busy } = model;
  return (
    <Box title={ENTITLEMENTS_TITLE}>
      <div className="admin-row">
        <label className="admin-field admin-grow">
          <span>{PLAYER_EMAIL}</span>
          <input
            type="email"
            placeholder={PLAYER_EMAIL_PLACEHOLDER}
            value={model.email}
            onChange={(e) => model.setEmail(e.target.value)}
          />
        </label>
        <button
          type="button"
          className="qm-btn-primary cyber-glitch admin-button"
          disabled={busy}
          onClick={() => void model.lookup()}
        >
          {LOOKUP}
        </button>
      </div>
      <ErrorBox text={model.error} />
      {result && (
        <div className="admin-result">
          <div className="admin-result-title">{entitlementsFor(result.email)}</div>
          {result.entitlements.length === 0 ? (
            <p className="admin-text admin-muted">{NO_ENTITLEMENTS}</p>
          ) : (
            <ul className="admin-list">
              {result.entitlements.map((name, i) => (
                <li key={`${i}:${name}`} className="admin-list-row">
                  <span className="admin-mono">{name}</span>
                  <button
                    type="button"
                    className="qm-btn-secondary admin-button"
                    disabled={busy}
                    onClick={() => void model.revoke(name)}
                  >
                    {REVOKE}
                  </button>
                </li>
              ))}
            </ul>
          )}
          {!result.entitlements.includes(gameId) && (
            <div className="admin-list-row">
              <span>{noEntitlement(gameId)}</span>
              <button
                type="button"
                className="qm-btn-primary cyber-glitch admin-button"
                disabled={busy}
                onClick={() => void model.grant()}
              >
                {GRANT_ACCESS}
              </button>
            </div>
          )}
        </div>
      )}
    </Box>
  );
}
