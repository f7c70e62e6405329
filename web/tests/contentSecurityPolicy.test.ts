// @vitest-environment node
// The config module reads files beside it at import, which needs real file URLs.
import { describe, expect, it } from "vitest";
import { CONTENT_SECURITY_POLICY } from "../vite.config";

const directives = new Map(
  CONTENT_SECURITY_POLICY.split(";").map((d) => {
    const [name, ...sources] = d.trim().split(/\s+/);
    return [name, sources] as const;
  }),
);

describe("content security policy of the built page", () => {
  it.each([
    // Outside images the screens show: the account picture, a manifest's splash art and logo.
    ["img-src", ["'self'", "data:", "blob:", "https:"]],
    // Scripts stay our own; WebAssembly may compile.
    ["script-src", ["'self'", "'wasm-unsafe-eval'"]],
    ["font-src", ["'self'"]],
    ["default-src", ["'self'"]],
    ["object-src", ["'none'"]],
  ])("%s allows exactly %j", (name, sources) => {
    expect(directives.get(name)).toEqual(sources);
  });
});
