// The version selector. A manifest may list thousands of builds, and a select that holds
// thousands of entries costs the page a long pause each time it is drawn, while only the chosen
// entry shows until the player opens it: a long list gets its entries when the selector is first
// focused, pressed or keyed, which comes before its menu opens.
import { memo, useState } from "react";
import { versionOptionTexts } from "./buildRows";
import type { Build } from "./gameManifest";
import { VERSION_SELECT_LABEL } from "./texts";

export const EAGER_OPTIONS = 100;
const SIZERS = 10;

// The same builds list draws the same entries: a re-render of the tab leaves them alone.
const VersionOptions = memo(function VersionOptions({ builds }: { builds: readonly Build[] }) {
  return versionOptionTexts(builds).map((text, i) => (
    <option key={i} value={i}>
      {text}
    </option>
  ));
});

const longestByTexts = new WeakMap<readonly string[], number[]>();

/** The entries with the longest texts, among which is the one the selector's width comes from. */
function longest(texts: readonly string[]): number[] {
  let found = longestByTexts.get(texts);
  if (!found) {
    found = texts
      .map((t, i) => ({ i, n: t.length }))
      .sort((a, b) => b.n - a.n || a.i - b.i)
      .slice(0, SIZERS)
      .map((c) => c.i);
    longestByTexts.set(texts, found);
  }
  return found;
}

export interface VersionSelectProps {
  builds: readonly Build[];
  selected: number;
  onSelect: (index: number) => void;
}

export function VersionSelect({ builds, selected, onSelect }: VersionSelectProps) {
  const [opened, setOpened] = useState<readonly Build[] | null>(null);
  const full = builds.length <= EAGER_OPTIONS || opened === builds;
  const open = () => {
    if (!full) setOpened(builds);
  };
  const texts = versionOptionTexts(builds);
  return (
    <select
      aria-label={VERSION_SELECT_LABEL}
      value={selected}
      onChange={(e) => onSelect(Number(e.target.value))}
      onFocus={open}
      onMouseDown={open}
      onKeyDown={open}
    >
      {full ? (
        <VersionOptions builds={builds} />
      ) : (
        <>
          <option key={selected} value={selected}>
            {texts[selected]}
          </option>
          {/* Hidden entries give the selector the width it has once full, so it does not grow
              under the pointer when it fills. */}
          {longest(texts).map((i) => (
            <option key={`width-${i}`} value="" hidden disabled>
              {texts[i]}
            </option>
          ))}
        </>
      )}
    </select>
  );
}
