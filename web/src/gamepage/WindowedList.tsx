// A list that draws only the rows near what its scroller shows. Spacers keep the scroll height,
// every row says its place in the whole list, the row holding focus stays drawn, and Tab and
// Shift+Tab go through the rows in order as if all of them were there.
import { useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type ReactElement } from "react";
import { flushSync } from "react-dom";
import { nextRow, rowParts, rowSpan, type RowSpan } from "./rowWindow";

export interface RowProps {
  "data-row": number;
  "aria-posinset": number;
  "aria-setsize": number;
}

export interface WindowedListProps {
  as: "ol" | "ul";
  className?: string;
  count: number;
  /** Height of a row before one has been measured, in pixels. */
  estimate: number;
  /** Draws row `index` as an `li` carrying `props`. */
  renderRow: (index: number, props: RowProps) => ReactElement;
  /** Whether the row holds something Tab stops at. */
  focusable: (index: number) => boolean;
}

const OVERSCAN = 8;
const FOCUSABLE = "a[href], button:not([disabled]), input, select, textarea, [tabindex]:not([tabindex='-1'])";

function byKeyboard(el: EventTarget): boolean {
  try {
    return el instanceof Element && el.matches(":focus-visible");
  } catch {
    return false;
  }
}

function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    if (/(auto|scroll|overlay)/.test(getComputedStyle(p).overflowY)) return p;
  }
  return null;
}

export function WindowedList({ as: List, className, count, estimate, renderRow, focusable }: WindowedListProps) {
  const listRef = useRef<HTMLOListElement & HTMLUListElement>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);
  const heights = useRef<number[]>([]);
  const gap = useRef(0);
  const pendingFocus = useRef<number | null>(null);
  const [span, setSpan] = useState<RowSpan>(() => rowSpan(new Array(count).fill(estimate), 0, window.innerHeight, OVERSCAN));
  const [pinned, setPinned] = useState<number | null>(null);
  const spanRef = useRef(span);
  spanRef.current = span;

  if (heights.current.length !== count) heights.current = Array.from({ length: count }, (_, i) => heights.current[i] ?? 0);
  const pitch = (i: number) => (heights.current[i] || estimate) + gap.current;
  const spaceHeight = (start: number, end: number) => {
    let h = 0;
    for (let i = start; i < end; i++) h += pitch(i);
    return Math.max(0, h - gap.current);
  };

  // The rows the visible band of the scroller meets; without layout (no band) a screenful.
  const wanted = (): RowSpan => {
    const list = listRef.current;
    if (!list) return spanRef.current;
    const scroller = scrollerRef.current;
    const view = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const at = list.getBoundingClientRect().top;
    let top = Math.max(view.top, 0) - at;
    let bottom = Math.min(view.bottom, window.innerHeight) - at;
    if (bottom - top <= 0 && view.bottom - view.top <= 0) [top, bottom] = [0, window.innerHeight];
    const pitches = Array.from({ length: count }, (_, i) => pitch(i));
    return rowSpan(pitches, top, bottom, OVERSCAN);
  };
  const follow = (sync: boolean) => {
    const next = wanted();
    const now = spanRef.current;
    if (next.start === now.start && next.end === now.end) return;
    spanRef.current = next;
    if (sync) flushSync(() => setSpan(next));
    else setSpan(next);
  };

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    gap.current = parseFloat(getComputedStyle(list).rowGap) || 0;
    const scroller = scrollerOf(list);
    scrollerRef.current = scroller;
    // Drawn before the next paint, so a fast scroll shows rows and not the spacer behind them.
    const onScroll = () => follow(true);
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onScroll);
    return () => {
      target.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onScroll);
    };
    // One set of listeners per list element; the handler reads refs.
  }, []);

  // After each draw: measure the drawn rows, move the focus asked for, and widen or move the span
  // when the measured heights say other rows are in view.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    for (const el of list.querySelectorAll<HTMLElement>(":scope > [data-row]")) {
      const h = el.offsetHeight;
      if (h > 0) heights.current[Number(el.dataset.row)] = h;
    }
    const focusRow = pendingFocus.current;
    if (focusRow !== null) {
      const row = list.querySelector<HTMLElement>(`:scope > [data-row="${focusRow}"]`);
      const target = row?.querySelector<HTMLElement>(FOCUSABLE) ?? null;
      if (target) {
        pendingFocus.current = null;
        target.focus();
      }
    }
    follow(false);
  });

  const rowOf = (el: EventTarget | null): number | null => {
    const list = listRef.current;
    if (!(el instanceof Element) || !list) return null;
    const row = el.closest("[data-row]");
    return row && row.parentElement === list ? Number((row as HTMLElement).dataset.row) : null;
  };

  /** Draws row `index` where it is and focuses it; the focus scrolls it into view. */
  const reveal = (index: number) => {
    pendingFocus.current = index;
    const rowTop = spaceHeight(0, index) + (index > 0 ? gap.current : 0);
    const near = rowSpan(Array.from({ length: count }, (_, i) => pitch(i)), rowTop, rowTop + 1, OVERSCAN);
    spanRef.current = near;
    flushSync(() => {
      setSpan(near);
      setPinned(index);
    });
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Tab" || e.altKey || e.ctrlKey || e.metaKey) return;
    const list = listRef.current;
    const row = rowOf(e.target);
    if (!list || row === null) return;
    // Only the last (first) stop of a row hands on to the next (previous) row.
    const rowEl = list.querySelector(`:scope > [data-row="${row}"]`);
    const stops = rowEl ? [...rowEl.querySelectorAll(FOCUSABLE)] : [];
    if (stops.length > 0 && stops[e.shiftKey ? 0 : stops.length - 1] !== e.target) return;
    const next = nextRow(count, row, e.shiftKey ? -1 : 1, focusable);
    if (next === null) return;
    e.preventDefault();
    reveal(next);
  };

  // Coming in from outside by Tab lands where a full list would: its first (last) stop.
  const onFocus = (e: FocusEvent) => {
    const list = listRef.current;
    const row = rowOf(e.target);
    if (!list || row === null) return;
    const from = e.relatedTarget;
    if (from instanceof Node && !list.contains(from) && byKeyboard(e.target)) {
      const after = (from.compareDocumentPosition(list) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
      const edge = after ? nextRow(count, -1, 1, focusable) : nextRow(count, count, -1, focusable);
      if (edge !== null && edge !== row) return reveal(edge);
    }
    if (row !== pinned) setPinned(row);
  };
  const onBlur = (e: FocusEvent) => {
    const list = listRef.current;
    if (!list || (e.relatedTarget instanceof Node && list.contains(e.relatedTarget))) return;
    // The window losing focus keeps the element focused for when it comes back.
    if (e.relatedTarget === null && list.contains(document.activeElement)) return;
    setPinned(null);
  };

  return (
    <List ref={listRef} className={className} onKeyDown={onKeyDown} onFocus={onFocus} onBlur={onBlur}>
      {rowParts(count, { start: Math.min(span.start, count), end: Math.min(span.end, count) }, pinned).map((part) =>
        part.kind === "row" ? (
          renderRow(part.index, { "data-row": part.index, "aria-posinset": part.index + 1, "aria-setsize": count })
        ) : (
          <li key={part.key} className="row-spacer" aria-hidden="true" style={{ height: spaceHeight(part.start, part.end) }} />
        ),
      )}
    </List>
  );
}
