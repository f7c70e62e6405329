// The products' Auth0 settings compiled into the page: the same values as the company manifest
// compiled into the native side, which refuses any others.
import { isProductId } from "./products";
import type { Auth0Config } from "../runtime/manifest";

declare const __QUILL_BUILT_IN_AUTH0__: unknown;

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function fromBuild(raw: unknown): Auth0Config {
  const o = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    domain: text(o.domain),
    clientId: text(o.clientId),
    scopes: texts(o.scopes),
    entitlementClaim: text(o.entitlementClaim),
    callbackUrls: texts(o.callbackUrls),
  };
}

export const builtInAuth0Config: Readonly<Auth0Config> = Object.freeze(
  fromBuild(typeof __QUILL_BUILT_IN_AUTH0__ === "undefined" ? null : __QUILL_BUILT_IN_AUTH0__),
);

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((v, i) => v === b[i]);

export function matchesBuiltInAuth0Config(gameId: unknown, config: Auth0Config | null | undefined): boolean {
  if (!isProductId(gameId) || !config) return false;
  const built = builtInAuth0Config;
  // A build without settings of its own has no products to offer.
  if (built.domain === "" || built.clientId === "") return false;
  return (
    config.domain === built.domain &&
    config.clientId === built.clientId &&
    config.entitlementClaim === built.entitlementClaim &&
    Array.isArray(config.scopes) &&
    sameList(config.scopes, built.scopes) &&
    Array.isArray(config.callbackUrls) &&
    sameList(config.callbackUrls, built.callbackUrls)
  );
}
