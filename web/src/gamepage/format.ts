// Small pure rules of the game page: labels, dates, names and which links may open.
import {
  LANGUAGE_NAMES,
  PLATFORM_TITLES,
  PRODUCT_LOAD_FAILED,
  PRODUCT_NO_ENTITLEMENT,
  PRODUCT_SESSION_INVALID,
  noManifestFiles,
} from "./texts";

export const PRODUCT_IDS: readonly string[] = ["quillmere-prod", "quillmere-dev", "quillmere-internal"];

const SEMVER = /^\d+\.\d+\.\d+$/;
// Lazy prefix: the shortest prefix after which a separator and only hex digits remain.
const HASH_SUFFIX = /^(.+?)[-_]([0-9a-fA-F]{7,})$/;
const LONG_VERSION = 20;

/** A version short enough for a badge; build hashes keep seven digits. */
export function formatVersionLabel(version: string): string {
  if (SEMVER.test(version)) return version;
  const hashed = HASH_SUFFIX.exec(version);
  if (hashed) return `${hashed[1]}-${hashed[2].slice(0, 7)}`;
  const chars = Array.from(version);
  if (chars.length > LONG_VERSION) return `${chars.slice(0, 17).join("")}...`;
  return version;
}

export type DateForm = "short" | "long";

const DATE_OPTIONS: Record<DateForm, Intl.DateTimeFormatOptions> = {
  short: { month: "short", day: "numeric", year: "numeric" },
  long: { month: "long", day: "numeric", year: "numeric", hour: "2-digit", minute: "2-digit" },
};

// A formatter is costly to make and the same for every row: one per form and zone, kept for the
// page's life. null marks a zone the engine refused.
const formatters = new Map<string, Intl.DateTimeFormat | null>();

function formatterFor(form: DateForm, timeZone: string | undefined): Intl.DateTimeFormat | null {
  const key = `${form} ${timeZone ?? ""}`;
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    try {
      formatter = new Intl.DateTimeFormat("en-US", { ...DATE_OPTIONS[form], timeZone });
    } catch {
      formatter = null;
    }
    formatters.set(key, formatter);
  }
  return formatter;
}

// The version selector writes a short date for each of up to thousands of builds, and the
// formatter costs several times what the date's own local fields do. Those fields are used once
// a probe shows they read as the formatter writes, near both ends of a day so that the two agree
// on the zone too; years outside these take the formatter (eras, calendar reforms).
const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const FIELD_YEARS = { from: 1600, to: 9999 };
let fieldsAgree: boolean | undefined;

const shortFromFields = (d: Date) => `${SHORT_MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}`;

function shortFieldsAgree(formatter: Intl.DateTimeFormat): boolean {
  fieldsAgree ??= SHORT_MONTHS.every((_, m) => {
    const d = new Date(2001, m, m + 1, m % 2 === 0 ? 0 : 23, 30);
    return formatter.format(d) === shortFromFields(d);
  });
  return fieldsAgree;
}

/** US English date; the text unchanged when it is no date. `timeZone` defaults to the local one. */
export function formatReleaseDate(date: string, form: DateForm, timeZone?: string): string {
  const formatter = formatterFor(form, timeZone);
  if (!formatter) return date;
  if (form === "short" && timeZone === undefined) {
    const d = new Date(date);
    const year = d.getFullYear();
    if (year >= FIELD_YEARS.from && year <= FIELD_YEARS.to && shortFieldsAgree(formatter)) return shortFromFields(d);
  }
  try {
    return formatter.format(new Date(date));
  } catch {
    return date;
  }
}

export function languageName(code: string): string {
  return Object.hasOwn(LANGUAGE_NAMES, code) ? LANGUAGE_NAMES[code] : code;
}

export function platformTitle(key: string): string {
  return Object.hasOwn(PLATFORM_TITLES, key) ? PLATFORM_TITLES[key] : key;
}

/** The platform key of this machine among the keys game manifests use. */
export function platformKeyOfMachine(platform: string = navigator.platform): string {
  const p = platform.toLowerCase();
  if (p.includes("win")) return "windows";
  if (p.includes("mac")) return "macos";
  if (p.includes("linux")) return "linux";
  return "windows";
}

/**
 * Links come from network manifests: only absolute http(s) addresses may open; anything else
 * (javascript:, file:, relative paths) is drawn without a target.
 */
export function openableUrl(url: unknown): string | null {
  if (typeof url !== "string") return null;
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}

/** A native error as the player reads it: without a leading "Error:" and its blanks. */
export function shownError(error: unknown): string {
  const raw = error instanceof Error ? error.message : typeof error === "string" ? error : String(error ?? "");
  return raw.replace(/^Error:\s*/, "");
}

export function manifestErrorText(gameId: string, error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error.trim() : "";
  const code = message.replace(/^Error:\s*/, "");
  if (PRODUCT_IDS.includes(gameId)) {
    if (code === "unauthorized") return PRODUCT_SESSION_INVALID;
    if (code === "noEntitlement") return PRODUCT_NO_ENTITLEMENT;
    return code !== "" ? code : PRODUCT_LOAD_FAILED;
  }
  return code !== "" ? code : noManifestFiles(gameId);
}

/** The folder shown for a game: its install directory and the game's own folder in it. */
export function gameFolder(installDir: string, gameId: string): string {
  return installDir.endsWith("/") ? `${installDir}${gameId}` : `${installDir}/${gameId}`;
}
