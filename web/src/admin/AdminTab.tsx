// The game server's administration. Auth0 games get the Card Data view (a re-ingest authorised
// by the player's own session); game-server games get a separate admin sign-in and the panel.
import "./admin.css";
import { AdminLogin } from "./AdminLogin";
import { CardDataUpload } from "./CardDataUpload";
import { CardDataView } from "./CardDataView";
import { Entitlements } from "./Entitlements";
import { InviteCodes } from "./InviteCodes";
import { ManageAdmins } from "./ManageAdmins";
import { Ring } from "./parts";
import { cardUploadAllowed } from "./rules";
import {
  CHECKING,
  HEADING_ADMIN,
  HEADING_CARD_DATA,
  HEADING_PANEL,
  LOGIN_BUTTON_ADMIN,
  LOGIN_BUTTON_CARD_DATA,
  LOGIN_WARNING_ADMIN,
  LOGIN_WARNING_CARD_DATA,
  SIGN_OUT,
} from "./texts";
import { useAdminSession } from "./useAdminSession";
import { useCardData } from "./useCardData";
import { useEntitlements } from "./useEntitlements";
import { useInvites } from "./useInvites";
import { usePromotion } from "./usePromotion";

export interface AdminPermissions {
  cardUpload?: boolean;
}

export interface AdminTabProps {
  apiUri: string | null;
  gameId: string;
  isAuthed: boolean;
  onRequestLogin: () => void;
  permissions?: AdminPermissions;
  usesExternalAuthorization?: boolean;
}

export function AdminTab({
  apiUri,
  gameId,
  isAuthed,
  onRequestLogin,
  permissions,
  usesExternalAuthorization = false,
}: AdminTabProps) {
  const external = usesExternalAuthorization;
  // Every section's state lives here, so results shown before a sign-out reappear after the
  // next sign-in.
  const session = useAdminSession(apiUri, gameId, isAuthed, external);
  const cardData = useCardData(apiUri, gameId);
  const invites = useInvites(apiUri, gameId);
  const entitlements = useEntitlements(apiUri, gameId);
  const promotion = usePromotion(apiUri);
  const uploadAllowed = cardUploadAllowed(permissions);
  const heading = external ? HEADING_CARD_DATA : HEADING_ADMIN;

  if (external && !uploadAllowed) return null;

  if (!isAuthed) {
    return (
      <div className="admin-tab">
        <h2 className="admin-heading">{heading}</h2>
        <p className="admin-warning">{external ? LOGIN_WARNING_CARD_DATA : LOGIN_WARNING_ADMIN}</p>
        <button type="button" className="qm-btn-primary cyber-glitch admin-button" onClick={onRequestLogin}>
          {external ? LOGIN_BUTTON_CARD_DATA : LOGIN_BUTTON_ADMIN}
        </button>
      </div>
    );
  }

  if (session.checking) {
    return (
      <div className="admin-tab">
        <h2 className="admin-heading">{heading}</h2>
        <Ring label={CHECKING} />
      </div>
    );
  }

  if (external) return <CardDataView model={cardData} canRefresh={apiUri !== null && apiUri !== "" && uploadAllowed} />;

  if (!session.signedIn) return <AdminLogin model={session} />;

  const signOut = async () => {
    await session.signOut();
    cardData.clearResult();
    invites.clearGenerated();
    invites.clearList();
  };

  return (
    <div className="admin-tab">
      <h2 className="admin-heading">{HEADING_PANEL}</h2>
      <div className="admin-column">
        {uploadAllowed && <CardDataUpload model={cardData} />}
        <InviteCodes model={invites} />
        <Entitlements model={entitlements} gameId={gameId} />
        <ManageAdmins model={promotion} />
        <button type="button" className="qm-btn-secondary admin-button admin-sign-out" onClick={() => void signOut()}>
          {SIGN_OUT}
        </button>
      </div>
    </div>
  );
}
