// Texts of the builds' rows. A manifest may list thousands of builds, and the page draws again
// on every answer it gets: the selector's texts are worked out once per builds list.
import { formatReleaseDate, formatVersionLabel } from "./format";
import { textOf, type Build } from "./gameManifest";
import { NOT_AVAILABLE, latestEntry, olderEntry } from "./texts";

/** A build's version for a badge or row; "N/A" when it has none. */
export function versionLabel(version: unknown): string {
  const v = textOf(version);
  return v === null || v === "" ? NOT_AVAILABLE : formatVersionLabel(v);
}

/** Entry `i` of the version selector: the newest as "Latest (…)", the others with their short date. */
function versionOptionText(builds: readonly Build[], i: number): string {
  const b = builds[i];
  return i === 0
    ? latestEntry(versionLabel(b.version))
    : olderEntry(versionLabel(b.version), formatReleaseDate(textOf(b.released) ?? "", "short"));
}

const optionTexts = new WeakMap<readonly Build[], string[]>();

/** Every entry of the version selector, in order. */
export function versionOptionTexts(builds: readonly Build[]): string[] {
  let texts = optionTexts.get(builds);
  if (!texts) {
    texts = builds.map((_, i) => versionOptionText(builds, i));
    optionTexts.set(builds, texts);
  }
  return texts;
}
