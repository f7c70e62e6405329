// The admin sign-in form, separate from the player's own sign-in.
import { Box, ErrorBox } from "./parts";
import {
  EMAIL,
  EMAIL_PLACEHOLDER,
  HEADING_ADMIN,
  LOGIN_TEXT,
  LOGIN_TITLE,
  PASSWORD,
  PASSWORD_PLACEHOLDER,
  SIGN_IN,
  VERIFYING,
} from "./texts";
import type { AdminSessionModel } from "./useAdminSession";

export function AdminLogin({ model }: { model: AdminSessionModel }) {
  return (
    <div className="admin-tab">
      <h2 className="admin-heading">{HEADING_ADMIN}</h2>
      <Box title={LOGIN_TITLE}>
        <p className="admin-text">{LOGIN_TEXT}</p>
        <ErrorBox text={model.error} />
        <label className="admin-field">
          <span>{EMAIL}</span>
          <input
            type="email"
            autoComplete="username"
            placeholder={EMAIL_PLACEHOLDER}
            value={model.email}
            onChange={(e) => model.setEmail(e.target.value)}
          />
        </label>
        <label className="admin-field">
          <span>{PASSWORD}</span>
          <input
            type="password"
            autoComplete="current-password"
            placeholder={PASSWORD_PLACEHOLDER}
            value={model.password}
            onChange={(e) => model.setPassword(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && model.canSignIn) void model.signIn();
            }}
          />
        </label>
        <button
          type="button"
          className="qm-btn-primary cyber-glitch admin-button"
          disabled={!model.canSignIn}
          onClick={() => void model.signIn()}
        >
          {model.busy ? VERIFYING : SIGN_IN}
        </button>
      </Box>
    </div>
  );
}
