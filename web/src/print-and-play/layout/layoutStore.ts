// The page's one layout configuration: the built-in asset, or the player's whole stored copy.
import { invokeCommand } from "../../runtime/bridge";
import { LAYOUT_LOAD_FAILED } from "../texts";
import { isWholeConfig, type TextLayoutConfig } from "./layoutConfig";

export const BUILT_IN_LAYOUT_URL = "/print-and-play/config/text-layouts.json";

export interface LayoutStoreDeps {
  fetchBuiltIn: () => Promise<{ ok: boolean; text: () => Promise<string> }>;
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
}

export class LayoutStore {
  private load: Promise<TextLayoutConfig> | null = null;

  constructor(private readonly deps: LayoutStoreDeps) {}

  /** Every caller shares one load for the page's lifetime, failure included. */
  loadLayoutConfig(): Promise<TextLayoutConfig> {
    this.load ??= this.read();
    return this.load;
  }

  async getLayoutConfigCopy(): Promise<TextLayoutConfig> {
    return structuredClone(await this.loadLayoutConfig());
  }

  async saveLayoutConfig(config: TextLayoutConfig): Promise<void> {
    const whole = { default: config.default, overrides: config.overrides, globalOffset: config.globalOffset };
    await this.deps.invoke("print_and_play_save_layout_config", { configJson: JSON.stringify(whole, null, 2) });
    this.load = Promise.resolve(structuredClone(whole));
  }

  async clearLayoutConfig(): Promise<void> {
    await this.deps.invoke("print_and_play_clear_layout_config");
    this.load = null;
  }

  private async read(): Promise<TextLayoutConfig> {
    const [builtIn, stored] = await Promise.all([
      this.deps.fetchBuiltIn().then(async (res) => {
        if (!res.ok) throw new Error(LAYOUT_LOAD_FAILED);
        return JSON.parse(await res.text()) as unknown;
      }),
      this.deps.invoke("print_and_play_load_layout_config").catch(() => null),
    ]);
    let config = builtIn as TextLayoutConfig;
    if (typeof stored === "string" && stored.trim() !== "") {
      try {
        const parsed: unknown = JSON.parse(stored);
        if (isWholeConfig(parsed)) config = parsed;
      } catch {
        // A damaged copy leaves the built-in configuration in force.
      }
    }
    config.globalOffset ??= { x: 0, y: 0 };
    return config;
  }
}

export const pageLayoutStore = new LayoutStore({
  fetchBuiltIn: () => fetch(BUILT_IN_LAYOUT_URL),
  invoke: invokeCommand,
});

export const loadLayoutConfig = () => pageLayoutStore.loadLayoutConfig();
export const getLayoutConfigCopy = () => pageLayoutStore.getLayoutConfigCopy();
export const saveLayoutConfig = (config: TextLayoutConfig) => pageLayoutStore.saveLayoutConfig(config);
export const clearLayoutConfig = () => pageLayoutStore.clearLayoutConfig();
