// The four card faces, registered once per page lifetime; the outcome, failure included, is kept.
import { CARD_FONTS, fontUrl } from "./assets";

export interface FontHost {
  createFace: (family: string, url: string) => { load: () => Promise<unknown> };
  add: (face: unknown) => void;
  ready: () => Promise<unknown>;
}

const documentFonts: FontHost = {
  // Each face is its own family; a weight range keeps the engine from making bold faces bolder.
  createFace: (family, url) => new FontFace(family, `url("${url}")`, { weight: "1 1000" }),
  add: (face) => document.fonts.add(face as FontFace),
  ready: () => document.fonts.ready,
};

export function fontLoader(host: FontHost): () => Promise<void> {
  let outcome: Promise<void> | null = null;
  return () =>
    (outcome ??= (async () => {
      for (const { family, file } of CARD_FONTS) {
        const face = host.createFace(family, fontUrl(file));
        await face.load();
        host.add(face);
      }
      await host.ready();
    })());
}

export const loadCardFonts = fontLoader(documentFonts);
