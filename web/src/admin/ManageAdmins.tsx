// Manage Admins: promote an existing account by e-mail.
import { Box, ErrorBox } from "./parts";
import {
  ADMINS_TEXT,
  ADMINS_TITLE,
  ALREADY_ADMIN,
  PROMOTE,
  PROMOTED,
  PROMOTE_PLACEHOLDER,
  PROMOTING,
} from "./texts";
import type { PromotionModel } from "./usePromotion";

export function ManageAdmins({ model }: { model: PromotionModel }) {
  const { busy, result } = model;
  const canPromote = !busy && model.email.trim() !== "";
  return (
    <Box title={ADMINS_TITLE}>
      <p className="admin-text">{ADMINS_TEXT}</p>
      <div className="admin-row">
        <input
          type="email"
          className="admin-input admin-grow"
          aria-label={ADMINS_TITLE}
          placeholder={PROMOTE_PLACEHOLDER}
          value={model.email}
          onChange={(e) => model.setEmail(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && canPromote) void model.promote();
          }}
        />
        <button
          type="button"
          className="qm-btn-primary cyber-glitch admin-button"
          disabled={!canPromote}
          onClick={() => void model.promote()}
        >
          {busy ? PROMOTING : PROMOTE}
        </button>
      </div>
      <ErrorBox text={model.error} />
      {result && (
        <p className="admin-text">
          <span className="admin-mono">{result.email}</span>
          {result.alreadyAdmin ? ALREADY_ADMIN : PROMOTED}
        </p>
      )}
    </Box>
  );
}
