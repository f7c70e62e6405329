import { describe, expect, it } from "vitest";
import { gamePresentationKey, resolvePresentation, themeClassOf } from "../src/presentation/presentations";
import type { CompanyManifest } from "../src/runtime/manifest";

describe("resolvePresentation", () => {
  it.each<[string, CompanyManifest | null, string, string]>([
    ["no manifest", null, "default", "simple"],
    ["ui.presentation wins over company", { ui: { presentation: "tovrane" }, company: "Quillmere" }, "tovrane", "entitlement-aware"],
    ["clientId next", { clientId: "brenvik", company: "Quillmere" }, "brenvik", "simple"],
    ["an unknown clientId gives default, no fall-through", { clientId: "nobody", company: "Quillmere" }, "default", "simple"],
    ["company row", { company: "Quillmere" }, "quillmere", "entitlement-aware"],
    ["misspelt company row", { company: "Tovraen" }, "tovrane", "entitlement-aware"],
    ["company match is case-sensitive", { company: "quillmere" }, "default", "simple"],
    ["empty ui.presentation is skipped", { ui: { presentation: "" }, clientId: "halcyrine" }, "halcyrine", "entitlement-aware"],
    ["a prototype key is not a presentation", { clientId: "constructor" }, "default", "simple"],
    ["the built-in manifest", { clientId: "quillmere", ui: { presentation: "quillmere" } }, "quillmere", "entitlement-aware"],
  ])("%s", (_, manifest, id, shell) => {
    const presentation = resolvePresentation(manifest);
    expect([presentation.id, presentation.shell]).toEqual([id, shell]);
  });

  it("gives the default presentation its theme class and the quillmere one its backdrop", () => {
    expect(resolvePresentation(null).className).toBe("theme-default");
    expect(resolvePresentation({ company: "Quillmere" })).toMatchObject({
      className: "theme-quillmere bg-backdrop text-foreground",
      logo: "/quillmere/logo.png",
      subtitle: "Quillmere Launcher",
    });
  });
});

it.each([
  ["theme-quillmere bg-backdrop text-foreground", "theme-quillmere"],
  ["bg-background theme-tovrane", "theme-tovrane"],
  ["bg-background", "theme-default"],
  ["", "theme-default"],
])("themeClassOf(%j) is %s", (className, want) => {
  expect(themeClassOf(className)).toBe(want);
});

it.each<[string, CompanyManifest | null, Record<string, unknown> | null, string]>([
  ["game ui first", { ui: { defaultGamePresentation: "m" } }, { ui: { presentation: "g" }, gameId: "id" }, "g"],
  ["manifest default next", { ui: { defaultGamePresentation: "m" } }, { gameId: "id" }, "m"],
  ["then the game id", {}, { gameId: "id" }, "id"],
  ["then default", null, null, "default"],
])("gamePresentationKey: %s", (_, manifest, game, want) => {
  expect(gamePresentationKey(manifest, game)).toBe(want);
});
