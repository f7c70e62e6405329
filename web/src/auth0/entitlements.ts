// What a session summary grants. An expired session grants nothing.
export interface Auth0SessionSummary {
  subject?: string;
  email?: string;
  name?: string;
  picture?: string;
  expiresAt?: number;
  entitlements?: unknown;
  persistence?: string;
  [key: string]: unknown;
}

export interface EntitlementFlags {
  cardUpload: boolean;
  dev_access: boolean;
  grantAccess: boolean;
}

export const FLAG_ORDER = ["cardUpload", "dev_access", "grantAccess"] as const;
export const ENTITLEMENT_GROUP = "quillmereVarnholtPublic";
export const NO_FLAGS: Readonly<EntitlementFlags> = Object.freeze({ cardUpload: false, dev_access: false, grantAccess: false });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Whether the session's ID token has run out (or says nothing usable about when it does). */
export function isExpired(session: Auth0SessionSummary, nowMs = Date.now()): boolean {
  const expiresAt = session.expiresAt;
  return typeof expiresAt !== "number" || !Number.isFinite(expiresAt) || expiresAt <= nowMs / 1000;
}

export function entitlementFlags(session: Auth0SessionSummary | null | undefined, nowMs = Date.now()): EntitlementFlags {
  if (!session || isExpired(session, nowMs)) return NO_FLAGS;
  if (!isObject(session.entitlements)) return NO_FLAGS;
  const group = session.entitlements[ENTITLEMENT_GROUP];
  if (!isObject(group)) return NO_FLAGS;
  return {
    cardUpload: group.cardUpload === true,
    dev_access: group.dev_access === true,
    // Production access is the default of the group; only an explicit false takes it away.
    grantAccess: group.grantAccess !== false,
  };
}

/** Whether the flags grant a named entitlement; names outside the three are never granted. */
export function grants(flags: EntitlementFlags, name: string | null | undefined): boolean {
  return (FLAG_ORDER as readonly string[]).includes(name ?? "") && flags[name as keyof EntitlementFlags];
}

export function grantsAny(flags: EntitlementFlags): boolean {
  return FLAG_ORDER.some((name) => flags[name]);
}
