// Invite Codes: generate a batch and copy it, or browse the codes the server holds.
import { Box, ErrorBox } from "./parts";
import { createdDate, inviteStatus, MAX_INVITES, MIN_INVITES } from "./rules";
import {
  BROWSE_TITLE,
  COLUMN_CODE,
  COLUMN_CREATED,
  COLUMN_EMAIL,
  COLUMN_STATUS,
  COPIED,
  COPIED_ALL,
  COPY,
  COPY_ALL,
  COUNT,
  GENERATE,
  GENERATE_TITLE,
  GENERATING,
  INCLUDE_USED,
  INVITES_EMPTY,
  INVITES_TITLE,
  LOADING,
  NONE,
  REFRESH_INVITES,
  generatedCodes,
} from "./texts";
import type { InvitesModel } from "./useInvites";

function Generate({ model }: { model: InvitesModel }) {
  const { codes, marker } = model;
  return (
    <div className="admin-sub">
      <h4 className="admin-sub-title">{GENERATE_TITLE}</h4>
      <div className="admin-row">
        <label className="admin-inline">
          {COUNT}
          <input
            type="number"
            min={MIN_INVITES}
            max={MAX_INVITES}
            value={model.count}
            onChange={(e) => model.setTypedCount(e.target.value)}
          />
        </label>
        <button
          type="button"
          className="qm-btn-primary cyber-glitch admin-button"
          disabled={model.generating}
          onClick={() => void model.generate()}
        >
          {model.generating ? GENERATING : GENERATE}
        </button>
      </div>
      <ErrorBox text={model.generateError} />
      {codes.length > 0 && (
        <div className="admin-codes">
          <div className="admin-row">
            <span>{generatedCodes(codes.length)}</span>
            <button type="button" className="qm-btn-secondary admin-button" onClick={() => void model.copyAll()}>
              {marker === "all" ? COPIED_ALL : COPY_ALL}
            </button>
          </div>
          <ul className="admin-code-list">
            {codes.map((code, i) => (
              <li key={`${i}:${code}`} className="admin-code-row">
                <span className="admin-mono">{code}</span>
                <button type="button" className="admin-copy" onClick={() => void model.copyCode(code)}>
                  {marker !== null && marker !== "all" && marker.code === code ? COPIED : COPY}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

function Browse({ model }: { model: InvitesModel }) {
  const { list, loading, listError } = model;
  return (
    <div className="admin-sub">
      <h4 className="admin-sub-title">{BROWSE_TITLE}</h4>
      <div className="admin-row">
        <label className="admin-check">
          <input type="checkbox" checked={model.includeUsed} onChange={(e) => model.setIncludeUsed(e.target.checked)} />
          {INCLUDE_USED}
        </label>
        <button
          type="button"
          className="qm-btn-secondary admin-button"
          disabled={loading}
          onClick={() => void model.load()}
        >
          {loading ? LOADING : REFRESH_INVITES}
        </button>
      </div>
      <ErrorBox text={listError} />
      {list.length > 0 ? (
        <table className="admin-table">
          <thead>
            <tr>
              <th>{COLUMN_CODE}</th>
              <th>{COLUMN_EMAIL}</th>
              <th>{COLUMN_STATUS}</th>
              <th>{COLUMN_CREATED}</th>
            </tr>
          </thead>
          <tbody>
            {list.map((invite, i) => (
              <tr key={`${i}:${invite.code}`}>
                <td className="admin-mono">{invite.code}</td>
                <td>{invite.assignedEmail || NONE}</td>
                <td>{inviteStatus(invite)}</td>
                <td>{createdDate(invite.createdAt)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        !loading && listError === null && <p className="admin-text admin-muted">{INVITES_EMPTY}</p>
      )}
    </div>
  );
}

export function InviteCodes({ model }: { model: InvitesModel }) {
  return (
    <Box title={INVITES_TITLE}>
      <Generate model={model} />
      <Browse model={model} />
    </Box>
  );
}
