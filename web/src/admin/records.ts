// What the admin commands answer, as the native side writes them (absent values are null).
export interface InviteCode {
  code: string;
  gameId: string | null;
  assignedEmail: string | null;
  createdAt: string | null;
  usedAt: string | null;
  usedByAccountId: string | null;
}

export interface CreateInvitesResult {
  gameId: string;
  invites: string[];
}

export interface PromoteAdminResult {
  email: string;
  role: string;
  alreadyAdmin: boolean;
}

export interface EntitlementListResult {
  email: string;
  entitlements: string[];
}

export interface EntitlementChangeResult {
  email: string;
  gameId: string;
  granted: boolean | null;
  revoked: boolean | null;
  entitlements: string[];
}

export interface CardDataUploadResult {
  success: boolean;
  totalCards?: number | null;
  insertedSkus?: number | null;
  removedCards?: number | null;
  message?: string | null;
}
