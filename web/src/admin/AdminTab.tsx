// The game server's administration. (Being built: this stub fixes the props the shells pass.)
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

export function AdminTab(_props: AdminTabProps) {
  return null;
}
