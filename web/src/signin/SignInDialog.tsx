// Routes a sign-in to the Pellucine account panel, the game server's form, or a notice when
// the game has nowhere to sign in.
import { Auth0Panel } from "../auth0/Auth0Panel";
import type { Auth0SessionSummary } from "../auth0/entitlements";
import { isProductId } from "../auth0/products";
import type { Auth0Config } from "../runtime/manifest";
import { GameServerSignInForm } from "./GameServerSignInForm";
import { SignInModal } from "./SignInModal";
import {
  LOGIN_UNAVAILABLE_TEXT,
  LOGIN_UNAVAILABLE_TITLE,
  PRODUCT_UNAVAILABLE_TEXT,
  PRODUCT_UNAVAILABLE_TITLE,
} from "./texts";

export interface SignInDialogProps {
  isOpen: boolean;
  gameId: string;
  apiUri: string | null;
  auth0Config: Auth0Config | null;
  auth0Session?: Auth0SessionSummary | null;
  requiredEntitlement?: string | null;
  onClose: () => void;
  onAuthed: () => void | Promise<void>;
  onAuth0SessionChanged?: (session: Auth0SessionSummary | null) => void;
}

export function SignInDialog(props: SignInDialogProps) {
  const { isOpen, gameId, apiUri, auth0Config, onClose, onAuthed } = props;
  if (auth0Config) {
    return (
      <Auth0Panel
        gameId={gameId}
        config={auth0Config}
        auth0Session={props.auth0Session ?? null}
        requiredEntitlement={props.requiredEntitlement ?? null}
        isOpen={isOpen}
        onClose={onClose}
        onAuthed={onAuthed}
        onAuth0SessionChanged={props.onAuth0SessionChanged ?? (() => {})}
      />
    );
  }
  if (!isOpen) return null;
  if (!apiUri) {
    const product = isProductId(gameId);
    return (
      <SignInModal title={product ? PRODUCT_UNAVAILABLE_TITLE : LOGIN_UNAVAILABLE_TITLE} onClose={onClose}>
        <p className="signin-notice">{product ? PRODUCT_UNAVAILABLE_TEXT : LOGIN_UNAVAILABLE_TEXT}</p>
      </SignInModal>
    );
  }
  // Keyed by game, so a dialog left open while the game changes starts afresh.
  return <GameServerSignInForm key={gameId} apiUri={apiUri} gameId={gameId} onClose={onClose} onAuthed={onAuthed} />;
}
