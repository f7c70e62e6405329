// Turning the form into an override entry: only what differs from what the other entries give
// is kept, and a wildcard key takes the properties it names from the narrower entries it covers.
import { resolveLayoutForKey, type CardTextLayout, type LayoutEntry, type TextLayoutConfig } from "../print-and-play/layout/layoutConfig";
import { editableLayoutFields, fieldValue, splitPath, type FormValues } from "./fields";

export interface KeyPatch {
  inherited: CardTextLayout;
  layout: CardTextLayout;
  patch: LayoutEntry;
}

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function buildKeyPatch(config: TextLayoutConfig, key: string, form: FormValues): KeyPatch {
  const inherited = resolveLayoutForKey(config, key, key);
  const layout = structuredClone(inherited);
  for (const { path } of editableLayoutFields) {
    const [element, property] = splitPath(path);
    const was = fieldValue(inherited, path);
    const target = (layout[element] ??= {}) as Record<string, unknown>;
    target[property] = isNumber(form[path]) ? form[path] : isNumber(was) ? was : 0;
  }
  const patch: LayoutEntry = {};
  for (const [element, props] of Object.entries(layout) as [keyof CardTextLayout, Record<string, unknown>][]) {
    const before = (inherited[element] ?? {}) as Record<string, unknown>;
    const changed = Object.entries(props).filter(([p, v]) => v !== before[p]);
    if (changed.length > 0) patch[element] = Object.fromEntries(changed);
  }
  return { inherited, layout, patch };
}

const covers = (wide: string[], narrow: string[]) =>
  wide.length === 3 && narrow.length === 3 && wide.every((part, i) => part === "*" || part === narrow[i]);

export function applyKeyPatch(config: TextLayoutConfig, key: string, patch: LayoutEntry): TextLayoutConfig {
  const out = structuredClone(config);
  const empty = Object.keys(patch).length === 0;
  if (empty) {
    delete out.overrides[key];
    return out;
  }
  out.overrides[key] = structuredClone(patch);
  if (!key.includes("*")) return out;
  const parts = key.split("|");
  for (const other of Object.keys(out.overrides)) {
    if (other === key || !covers(parts, other.split("|"))) continue;
    const entry = out.overrides[other] as Record<string, Record<string, unknown> | undefined>;
    for (const [element, props] of Object.entries(patch)) {
      const target = entry[element];
      if (!target || typeof target !== "object") continue;
      for (const property of Object.keys(props ?? {})) {
        delete target[property];
        // startX is the tag line's other name for x: left alone, it would still win.
        if (element === "tags" && property === "x") delete target.startX;
      }
      if (Object.keys(target).length === 0) delete entry[element];
    }
    if (Object.keys(entry).length === 0) delete out.overrides[other];
  }
  return out;
}
