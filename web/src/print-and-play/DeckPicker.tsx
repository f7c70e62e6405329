// A drop-down of decks: opens on click, closes on a press outside it and whenever it becomes
// disabled or loading.
import { useEffect, useRef, useState } from "react";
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
}

export function DeckPicker({ options, value, onChange, placeholder = SELECT_PLACEHOLDER, disabled = false, loading = false }: Props) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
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
  const selected = options.find((o) => o.value === value);
  return (
    <div className="pp-picker" ref={root}>
      <button
        type="button"
        className="pp-picker-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled || loading}
        onClick={() => setOpen((o) => !o)}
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
        <ul className="pp-picker-list" role="listbox">
          {options.map((o) => (
            <li
              key={o.value}
              role="option"
              aria-selected={o.value === value}
              className={o.value === value ? "pp-picker-option pp-picker-selected" : "pp-picker-option"}
              onClick={() => {
                onChange(o.value);
                setOpen(false);
              }}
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
