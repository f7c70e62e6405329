// A drop-down of decks in the manner of a desktop select: opens on click or from the keyboard,
// closes on a press outside it and whenever it becomes disabled or loading. The focus stays on
// the button while the list is open; the active option, which the mouse moves too, is named by
// aria-activedescendant.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { LOADING, SELECT_PLACEHOLDER } from "./texts";

export interface PickerOption {
  value: string;
  label: string;
  detail?: string;
}

interface Props {
  options: PickerOption[];
  value: string | null;
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  loading?: boolean;
  /** The id of the visible label that names the picker. */
  labelledBy?: string;
}

const OPENERS = ["Enter", " ", "ArrowDown", "ArrowUp"];

export function DeckPicker({ options, value, onChange, placeholder = SELECT_PLACEHOLDER, disabled = false, loading = false, labelledBy }: Props) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const id = useId();
  const optionId = (i: number) => `${id}-option-${i}`;
  useEffect(() => {
    if (disabled || loading) setOpen(false);
  }, [disabled, loading]);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);
  useEffect(() => {
    if (open) document.getElementById(optionId(active))?.scrollIntoView({ block: "nearest" });
  }, [open, active]);

  const selectedIndex = options.findIndex((o) => o.value === value);
  const show = () => {
    setActive(Math.max(0, selectedIndex));
    setOpen(true);
  };
  const choose = (i: number) => {
    if (options[i]) onChange(options[i].value);
    setOpen(false);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (disabled || loading) return;
    const last = options.length - 1;
    const moves: Record<string, number> = { ArrowDown: Math.min(active + 1, last), ArrowUp: Math.max(active - 1, 0), Home: 0, End: last };
    if (!open) {
      if (!OPENERS.includes(e.key)) return;
      show();
    } else if (e.key in moves) setActive(moves[e.key]);
    else if (e.key === "Enter" || e.key === " ") choose(active);
    else if (e.key === "Escape") setOpen(false);
    else {
      // Tab closes the list and moves the focus on as usual.
      if (e.key === "Tab") setOpen(false);
      return;
    }
    e.preventDefault();
  };

  const selected = options[selectedIndex];
  return (
    <div className="pp-picker" ref={root}>
      <button
        type="button"
        role="combobox"
        className="pp-picker-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${id}-list` : undefined}
        aria-activedescendant={open && options[active] ? optionId(active) : undefined}
        aria-labelledby={labelledBy}
        disabled={disabled || loading}
        onClick={() => (open ? setOpen(false) : show())}
        onKeyDown={onKeyDown}
      >
        {loading ? (
          <>
            <span className="pp-spinner" aria-hidden="true" />
            {LOADING}
          </>
        ) : (
          <span>{selected?.label ?? placeholder}</span>
        )}
        <span className="pp-picker-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        // A press on the list leaves the focus on the picker, as a click on an option should.
        <ul className="pp-picker-list" role="listbox" onMouseDown={(e) => e.preventDefault()} id={`${id}-list`} aria-labelledby={labelledBy}>
          {options.map((o, i) => (
            <li
              key={o.value}
              id={optionId(i)}
              role="option"
              aria-selected={o.value === value}
              className={["pp-picker-option", o.value === value && "pp-picker-selected", i === active && "pp-picker-active"].filter(Boolean).join(" ")}
              onMouseEnter={() => setActive(i)}
              onClick={() => choose(i)}
            >
              <span className="pp-picker-label">{o.label}</span>
              {o.detail && <span className="pp-picker-detail">{o.detail}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
