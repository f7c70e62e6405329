// The three products share one Auth0 session, kept under the production key.
export const PRODUCT_IDS = ["quillmere-prod", "quillmere-dev", "quillmere-internal"] as const;
export type ProductId = (typeof PRODUCT_IDS)[number];
export const PRODUCT_SESSION_KEY: ProductId = "quillmere-prod";

export function isProductId(id: unknown): id is ProductId {
  return (PRODUCT_IDS as readonly unknown[]).includes(id);
}

/** The entitlement each product needs before it may be shown, downloaded or launched. */
export function productEntitlement(id: ProductId): "grantAccess" | "dev_access" {
  return id === "quillmere-prod" ? "grantAccess" : "dev_access";
}
