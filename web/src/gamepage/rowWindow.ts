// Which rows of a long list to draw: those that meet the visible band of its scroller, and a few
// on either side. The rest are stood in for by spacers of their height, measured or guessed.

export interface RowSpan {
  start: number;
  end: number; // exclusive
}

/** The rows that meet [top, bottom) (list coordinates), widened by `overscan` rows each way. */
export function rowSpan(pitches: ArrayLike<number>, top: number, bottom: number, overscan: number): RowSpan {
  const n = pitches.length;
  if (n === 0) return { start: 0, end: 0 };
  let offset = 0;
  let start = n - 1;
  let i = 0;
  for (; i < n; i++) {
    if (offset + pitches[i] > top) {
      start = i;
      break;
    }
    offset += pitches[i];
  }
  let end = start + 1;
  for (; i < n && offset < bottom; i++) {
    offset += pitches[i];
    end = i + 1;
  }
  return { start: Math.max(0, start - overscan), end: Math.min(n, end + overscan) };
}

export type RowPart = { kind: "row"; index: number } | { kind: "space"; key: string; start: number; end: number };

/**
 * Rows and spacers in list order. `pinned` (the row holding focus) is drawn wherever it is, so
 * focus never falls out of the list while the player scrolls away from it.
 */
export function rowParts(count: number, span: RowSpan, pinned: number | null): RowPart[] {
  const parts: RowPart[] = [];
  const space = (key: string, start: number, end: number) => {
    if (end > start) parts.push({ kind: "space", key, start, end });
  };
  const rows = (start: number, end: number) => {
    for (let i = start; i < end; i++) parts.push({ kind: "row", index: i });
  };
  const p = pinned !== null && pinned >= 0 && pinned < count ? pinned : null;
  if (p !== null && p < span.start) {
    space("before", 0, p);
    rows(p, p + 1);
    space("middle", p + 1, span.start);
  } else {
    space("before", 0, span.start);
  }
  rows(span.start, span.end);
  if (p !== null && p >= span.end) {
    space("middle", span.end, p);
    rows(p, p + 1);
    space("after", p + 1, count);
  } else {
    space("after", span.end, count);
  }
  return parts;
}

/** The next (step 1) or previous (step -1) row after `from` that `wanted` accepts, or null. */
export function nextRow(count: number, from: number, step: 1 | -1, wanted: (index: number) => boolean): number | null {
  for (let i = from + step; i >= 0 && i < count; i += step) if (wanted(i)) return i;
  return null;
}
