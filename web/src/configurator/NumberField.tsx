// A number box that keeps what is being typed ("-", "1.") while the form holds the last number.
import { useEffect, useState } from "react";
import { typedNumber } from "./fields";

export function NumberField({ label, value, disabled, onChange }: { label: string; value: number; disabled: boolean; onChange: (n: number) => void }) {
  const [draft, setDraft] = useState(String(value));
  useEffect(() => setDraft((d) => (typedNumber(d, Number.NaN) === value ? d : String(value))), [value]);
  return (
    <label className="lc-field">
      <span>{label}</span>
      <input
        type="text"
        inputMode="decimal"
        value={draft}
        disabled={disabled}
        onChange={(e) => {
          setDraft(e.target.value);
          onChange(typedNumber(e.target.value, value));
        }}
      />
    </label>
  );
}
