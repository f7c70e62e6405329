// A row of tab buttons over a content area that fades between tabs, with a glowing bar that
// stretches towards the tab chosen before it settles under it.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import "../styles/gamepage.css";

export interface GameTab {
  label: string;
  value: string;
  content: ReactNode;
}

export interface GameTabsProps {
  tabs: GameTab[];
  defaultTab?: string;
  onChange?: (value: string) => void;
}

export const FADE_OUT_MS = 150;
export const FADE_IN_MS = 250;
const EASE_OUT_QUINT = "cubic-bezier(0.23, 1, 0.32, 1)";

interface Bar {
  left: number;
  width: number;
  ms: number;
}

/** Where the bar sits under a button: 70 % of its width, centred. */
export function barUnder(button: { left: number; width: number }): { left: number; width: number } {
  return { left: button.left + button.width * 0.15, width: button.width * 0.7 };
}

/** The first step of a move: stretch towards the target, the far side staying put. */
export function stretchTowards(bar: { left: number; width: number }, target: { left: number; width: number }) {
  const grown = bar.width * 1.5;
  if (target.left >= bar.left) {
    return { left: bar.left, width: Math.min(grown, target.left + target.width - bar.left) };
  }
  const right = bar.left + bar.width;
  const left = Math.max(right - grown, target.left);
  return { left, width: right - left };
}

export function GameTabs({ tabs, defaultTab, onChange }: GameTabsProps) {
  const [selected, setSelected] = useState(() => defaultTab ?? tabs[0]?.value ?? "");
  const [shown, setShown] = useState(selected);
  const [phase, setPhase] = useState<"idle" | "out" | "in">("idle");
  const [bar, setBar] = useState<Bar | null>(null);
  const switching = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const buttons = useRef(new Map<string, HTMLButtonElement>());

  const measure = (value: string) => {
    const b = buttons.current.get(value);
    return b ? barUnder({ left: b.offsetLeft, width: b.offsetWidth }) : null;
  };

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  // Placed without motion when the strip is drawn or its tabs change.
  const labels = tabs.map((t) => `${t.value}\u0000${t.label}`).join("\u0001");
  useLayoutEffect(() => {
    if (switching.current) return;
    const at = measure(selected);
    setBar(at ? { ...at, ms: 0 } : null);
  }, [labels]);

  // The strip is centred: a window that grows or shrinks, or a font that arrives late, moves
  // the tabs, and the bar follows without motion.
  const strip = useRef<HTMLDivElement>(null);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  useEffect(() => {
    const el = strip.current;
    if (!el || typeof ResizeObserver !== "function") return;
    const follow = new ResizeObserver(() => {
      if (switching.current) return;
      const at = measure(selectedRef.current);
      if (at) setBar({ ...at, ms: 0 });
    });
    follow.observe(el);
    for (const b of el.querySelectorAll("button")) follow.observe(b);
    return () => follow.disconnect();
  }, [labels]);

  const later = (ms: number, fn: () => void) => {
    timers.current.push(setTimeout(fn, ms));
  };

  const choose = (value: string) => {
    if (switching.current || value === selected) return value === selected;
    switching.current = true;
    setSelected(value);
    onChange?.(value);
    setPhase("out");
    later(FADE_OUT_MS, () => {
      setShown(value);
      setPhase("in");
      later(FADE_IN_MS, () => {
        setPhase("idle");
        switching.current = false;
      });
    });
    const target = measure(value);
    if (bar && target) {
      setBar({ ...stretchTowards(bar, target), ms: FADE_OUT_MS });
      later(FADE_OUT_MS, () => setBar({ ...target, ms: FADE_IN_MS }));
    } else if (target) {
      setBar({ ...target, ms: 0 });
    }
    return true;
  };

  // Arrow keys select as a click does; focus goes along only when the choice is taken, so the
  // focused tab is always the one Tab returns to.
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const last = tabs.length - 1;
    const moves: Record<string, number> = {
      ArrowLeft: index === 0 ? last : index - 1,
      ArrowRight: index === last ? 0 : index + 1,
      Home: 0,
      End: last,
    };
    if (!Object.hasOwn(moves, event.key)) return;
    const to = moves[event.key];
    event.preventDefault();
    const value = tabs[to].value;
    if (choose(value)) buttons.current.get(value)?.focus();
  };
  // A selection that left the list would leave the strip with no Tab stop.
  const tabbable = tabs.some((t) => t.value === selected) ? selected : tabs[0]?.value;

  const content = tabs.find((t) => t.value === shown)?.content ?? null;
  const barStyle: CSSProperties | undefined = bar
    ? {
        left: bar.left,
        width: bar.width,
        transition: bar.ms ? `left ${bar.ms}ms ${EASE_OUT_QUINT}, width ${bar.ms}ms ${EASE_OUT_QUINT}` : "none",
      }
    : undefined;

  return (
    <div className="game-tabs">
      <div ref={strip} className="game-tabs-strip" role="tablist">
        {tabs.map((t, index) => (
          <button
            key={t.value}
            ref={(el) => {
              if (el) buttons.current.set(t.value, el);
              else buttons.current.delete(t.value);
            }}
            type="button"
            role="tab"
            aria-selected={t.value === selected}
            tabIndex={t.value === tabbable ? 0 : -1}
            className={t.value === selected ? "game-tab selected" : "game-tab"}
            onClick={() => choose(t.value)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            {t.label}
          </button>
        ))}
        {barStyle && tabs.some((t) => t.value === selected) && (
          <span className="game-tabs-bar" style={barStyle} aria-hidden="true" />
        )}
      </div>
      <div className={`game-tabs-content phase-${phase}`} role="tabpanel">
        {content}
      </div>
    </div>
  );
}
