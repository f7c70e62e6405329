// One card as a PNG data URL, for the layout configurator's preview.
import type { PrintCard } from "../catalog/cards";
import type { TextLayoutConfig } from "../layout/layoutConfig";
import { loadLayoutConfig } from "../layout/layoutStore";
import { fetchCardArt, pageArtDeps, releaseCardArt, type ArtDeps } from "./cardArt";
import { pageRenderEnv, renderCardCanvas, type RenderEnv } from "./cardCanvas";
import { loadCardFonts } from "./fonts";

export interface PreviewRequest {
  card: PrintCard;
  apiBaseUrl: string;
  gameId?: string;
  layoutConfig?: TextLayoutConfig;
}

export interface CardPipeline {
  loadFonts: () => Promise<void>;
  loadLayout: () => Promise<TextLayoutConfig>;
  art: ArtDeps;
  render: RenderEnv;
}

export const pagePipeline: CardPipeline = {
  loadFonts: loadCardFonts,
  loadLayout: loadLayoutConfig,
  art: pageArtDeps,
  render: pageRenderEnv,
};

export async function renderCardPreview(
  { card, apiBaseUrl, gameId, layoutConfig }: PreviewRequest,
  pipeline: CardPipeline = pagePipeline,
): Promise<{ imageDataUrl: string }> {
  await pipeline.loadFonts();
  const config = layoutConfig ?? (await pipeline.loadLayout());
  const art = await fetchCardArt([card], apiBaseUrl, gameId, pipeline.art);
  try {
    const canvas = await renderCardCanvas(card, art.get(card.id), config, pipeline.render);
    return { imageDataUrl: canvas.toDataURL("image/png") };
  } finally {
    releaseCardArt(art, pipeline.art);
  }
}
