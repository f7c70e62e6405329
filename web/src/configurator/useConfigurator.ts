// The configurator's state and actions. Previews are not serialised: each takes a new number and
// only the newest one's outcome is shown.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PrintCard } from "../print-and-play/catalog/cards";
import { resolveLayoutForKey, type TextLayoutConfig } from "../print-and-play/layout/layoutConfig";
import { clearLayoutConfig, getLayoutConfigCopy, saveLayoutConfig } from "../print-and-play/layout/layoutStore";
import { renderCardPreview, type PreviewRequest } from "../print-and-play/render/preview";
import { errorText, type RequireSession } from "../print-and-play/session";
import { CARD_DATA_NOT_LOADED } from "../print-and-play/texts";
import { layoutKeyFor, readLayoutFields, type FormValues, type Scope } from "./fields";
import { applyKeyPatch, buildKeyPatch } from "./patch";
import {
  LOADING_DATA,
  loadedFor,
  noDifferences,
  PREVIEW_UPDATED,
  RENDERING_PREVIEW,
  removedKey,
  RESET_DONE,
  savedKey,
} from "./texts";

export const LIVE_PREVIEW_DELAY_MS = 100;

export interface ConfiguratorStore {
  getLayoutConfigCopy: () => Promise<TextLayoutConfig>;
  saveLayoutConfig: (config: TextLayoutConfig) => Promise<void>;
  clearLayoutConfig: () => Promise<void>;
  renderCardPreview: (request: PreviewRequest) => Promise<{ imageDataUrl: string }>;
}

const pageStore: ConfiguratorStore = { getLayoutConfigCopy, saveLayoutConfig, clearLayoutConfig, renderCardPreview };

export interface ConfiguratorInputs {
  cards: readonly PrintCard[] | undefined;
  apiUri: string;
  gameId: string;
  isAuthed: boolean;
  requireSession: RequireSession;
  store?: ConfiguratorStore;
}

export function useConfigurator({ cards, apiUri, gameId, isAuthed, requireSession, store = pageStore }: ConfiguratorInputs) {
  const [open, setOpen] = useState(false);
  const [config, setConfig] = useState<TextLayoutConfig | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [scope, setScope] = useState<Scope>("exact");
  const [kind, setKind] = useState("*");
  const [color, setColor] = useState("*");
  const [rarity, setRarity] = useState("*");
  const [sampleId, setSampleId] = useState<string | null>(null);
  const [form, setForm] = useState<FormValues | null>(null);
  const [live, setLive] = useState(true);
  const [autoLoaded, setAutoLoaded] = useState(false);
  const previewCounter = useRef(0);

  const sample = cards?.find((c) => c.id === sampleId) ?? cards?.[0];
  useEffect(() => {
    if (!cards || cards.length === 0) setSampleId(null);
    else if (!cards.some((c) => c.id === sampleId)) setSampleId(cards[0].id);
  }, [cards, sampleId]);

  const key = layoutKeyFor(scope, sample, kind, color, rarity);
  const formFor = useCallback((c: TextLayoutConfig) => readLayoutFields(resolveLayoutForKey(c, key)), [key]);
  useEffect(() => setForm(config ? formFor(config) : null), [config, formFor]);

  const latest = useRef({ config, key, form, sample, apiUri, gameId, requireSession, store });
  latest.current = { config, key, form, sample, apiUri, gameId, requireSession, store };

  /**
   * `next` is the configuration and form an action has just set: the state read here is still
   * the one before it until the page draws again.
   */
  const previewLayout = useCallback(async (next?: { config: TextLayoutConfig; form: FormValues }) => {
    const { key, sample, apiUri, gameId, requireSession, store } = latest.current;
    const { config, form } = next ?? latest.current;
    setError(null);
    if (!sample || !config || !form || !apiUri) {
      setPreview(null);
      return;
    }
    const layoutConfig = applyKeyPatch(config, key, buildKeyPatch(config, key, form).patch);
    const mine = ++previewCounter.current;
    setStatus(RENDERING_PREVIEW);
    try {
      await requireSession();
      const { imageDataUrl } = await store.renderCardPreview({ card: sample, apiBaseUrl: apiUri, gameId, layoutConfig });
      if (mine !== previewCounter.current) return;
      setPreview(imageDataUrl);
      setStatus(PREVIEW_UPDATED);
    } catch (e) {
      if (mine !== previewCounter.current) return;
      setError(errorText(e));
      setStatus(null);
    }
  }, []);

  /**
   * Runs a load, save, remove or reset: busy meanwhile, its failure in the error line, then a
   * preview of the configuration it returns.
   */
  const act = useCallback(async (work: () => Promise<TextLayoutConfig | undefined>) => {
    setError(null);
    setBusy(true);
    let next: TextLayoutConfig | undefined;
    try {
      next = await work();
    } catch (e) {
      setError(errorText(e));
      setStatus(null);
      return;
    } finally {
      setBusy(false);
    }
    if (next) void previewLayout({ config: next, form: readLayoutFields(resolveLayoutForKey(next, latest.current.key)) });
  }, [previewLayout]);

  const loadConfigurator = useCallback(
    () =>
      act(async () => {
        setStatus(LOADING_DATA);
        await latest.current.requireSession();
        if (!cards) throw new Error(CARD_DATA_NOT_LOADED);
        const copy = await latest.current.store.getLayoutConfigCopy();
        setConfig(copy);
        setStatus(loadedFor(cards.length));
        return undefined;
      }),
    [act, cards],
  );

  const saveKey = () =>
    act(async () => {
      const { config, key, form } = latest.current;
      if (!config || !form) return;
      const { patch } = buildKeyPatch(config, key, form);
      const next = applyKeyPatch(config, key, patch);
      await latest.current.store.saveLayoutConfig(next);
      setConfig(next);
      setStatus(Object.keys(patch).length > 0 ? savedKey(key) : noDifferences(key));
      return next;
    });

  const removeKey = () =>
    act(async () => {
      const { config, key } = latest.current;
      if (!config) return;
      const next = structuredClone(config);
      delete next.overrides[key];
      await latest.current.store.saveLayoutConfig(next);
      setConfig(next);
      setForm(readLayoutFields(resolveLayoutForKey(next, key)));
      setStatus(removedKey(key));
      return next;
    });

  const resetOverrides = () =>
    act(async () => {
      await latest.current.store.clearLayoutConfig();
      const fresh = await latest.current.store.getLayoutConfigCopy();
      setConfig(fresh);
      setForm(readLayoutFields(resolveLayoutForKey(fresh, latest.current.key)));
      setStatus(RESET_DONE);
      return fresh;
    });

  const loadKey = () => {
    if (config) setForm(formFor(config));
  };

  // The first opening with a catalogue loads the configuration by itself, once per sign-in.
  useEffect(() => {
    if (open && isAuthed && cards && !busy && !config && !autoLoaded) {
      setAutoLoaded(true);
      void loadConfigurator();
    }
  }, [open, isAuthed, cards, busy, config, autoLoaded, loadConfigurator]);
  useEffect(() => {
    if (!isAuthed) {
      setAutoLoaded(false);
      setPreview(null);
    }
  }, [isAuthed]);

  useEffect(() => {
    if (!live || !open || !config) return;
    const timer = setTimeout(() => void previewLayout(), LIVE_PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [form, sample?.id, key, config, live, open, previewLayout]);

  const setField = (path: string, value: number) => setForm((f) => (f ? { ...f, [path]: value } : f));

  return {
    open, setOpen, config, busy, status, error, preview, scope, setScope, kind, setKind, color, setColor,
    rarity, setRarity, sample, setSampleId, form, setField, live, setLive, key,
    loadConfigurator, previewLayout, saveKey, removeKey, resetOverrides, loadKey,
  };
}

export type Configurator = ReturnType<typeof useConfigurator>;
