// Tolerant field readers for account data: each takes a list of alternative keys, and the first
// key the record has as its own property decides, whatever its value.
export type JsonRecord = Record<string, unknown>;

export const isRecord = (v: unknown): v is JsonRecord => v !== null && typeof v === "object" && !Array.isArray(v);

export function pickField(record: unknown, ...keys: string[]): unknown {
  if (!isRecord(record)) return undefined;
  for (const key of keys) if (Object.hasOwn(record, key)) return record[key];
  return undefined;
}

export function pickRecord(record: unknown, ...keys: string[]): JsonRecord | undefined {
  const v = pickField(record, ...keys);
  return isRecord(v) ? v : undefined;
}

export function pickText(record: unknown, ...keys: string[]): string | undefined {
  const v = pickField(record, ...keys);
  if (typeof v === "string") return v.trim() || undefined;
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  return undefined;
}

/** Reads a text as a number: decimal with sign, fraction and exponent, or the 0x, 0o and 0b forms. */
export function textNumber(text: string): number | undefined {
  const t = text.trim();
  if (t === "") return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

export function pickNumber(record: unknown, ...keys: string[]): number | undefined {
  const v = pickField(record, ...keys);
  if (typeof v === "number") return Number.isFinite(v) ? v : undefined;
  if (typeof v === "string") return textNumber(v.trim().replace(/^[xX]/, ""));
  return undefined;
}

export function pickFlag(record: unknown, ...keys: string[]): boolean | undefined {
  const v = pickField(record, ...keys);
  if (typeof v === "boolean") return v;
  if (typeof v !== "string") return undefined;
  const t = v.trim().toLowerCase();
  if (t === "true" || t === "yes" || t === "1") return true;
  if (t === "false" || t === "no" || t === "0") return false;
  return undefined;
}

const scalarText = (v: unknown) => (typeof v === "string" || typeof v === "number" || typeof v === "boolean" ? String(v).trim() : "");

export function pickList(record: unknown, ...keys: string[]): string[] {
  const v = pickField(record, ...keys);
  if (Array.isArray(v)) return textList(v);
  return typeof v === "string" ? v.split(",").map((p) => p.trim()).filter((p) => p !== "") : [];
}

/** Type.Legend, "light blue" and LIGHT_BLUE all come to one comparable key. */
export function normaliseKey(text: string): string {
  const trimmed = text.trim();
  const last = trimmed.split(".").filter((p) => p !== "").pop() ?? trimmed;
  return last.replace(/[\s_-]/g, "").toLowerCase();
}

export function titleCaseWords(text: string): string {
  return text
    .trim()
    .split(/[\s_-]+/)
    .filter((w) => w !== "")
    .map((w) => w[0].toUpperCase() + w.slice(1).toLowerCase())
    .join(" ");
}

/** The scalar elements of a list as trimmed texts, empty ones dropped. */
export function textList(values: readonly unknown[]): string[] {
  return values.map(scalarText).filter((p) => p !== "");
}
