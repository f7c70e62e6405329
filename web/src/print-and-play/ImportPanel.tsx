// Deck files to export: a drop zone with a file chooser, the list of files read, and a paste box.
import { useRef, useState } from "react";
import type { ImportedFile } from "./exportRun";
import * as T from "./texts";

interface Props {
  files: ImportedFile[];
  busy: boolean;
  pasteText: string;
  onPaste: (text: string) => void;
  onFiles: (files: File[]) => void;
  onClear: () => void;
}

export function ImportPanel({ files, busy, pasteText, onPaste, onFiles, onClear }: Props) {
  const [over, setOver] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const valid = files.filter((f) => f.deck).length;
  return (
    <section className="pp-box">
      <div className="pp-row">
        <span className="pp-label">{T.IMPORT_LABEL}</span>
        <button type="button" disabled={busy || files.length === 0} onClick={onClear}>
          {T.CLEAR_FILES}
        </button>
      </div>
      <div
        className={over ? "pp-drop pp-drop-over" : "pp-drop"}
        onDragOver={(e) => {
          e.preventDefault();
          if (!busy) setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          setOver(false);
          if (!busy) onFiles(Array.from(e.dataTransfer.files));
        }}
      >
        <p>{T.DROP_HINT}</p>
        <button type="button" disabled={busy} onClick={() => chooser.current?.click()}>
          {T.CHOOSE_FILES}
        </button>
        <input
          ref={chooser}
          type="file"
          accept=".json,application/json"
          multiple
          className="pp-file-input"
          aria-label={T.CHOOSE_FILES}
          tabIndex={-1}
          onChange={(e) => {
            const chosen = Array.from(e.target.files ?? []);
            // Reset, so choosing the same file again adds it again.
            e.target.value = "";
            if (chosen.length > 0) onFiles(chosen);
          }}
        />
      </div>
      {files.length > 0 && (
        <div className="pp-files">
          <p>
            {T.LOADED_FILES}
            {valid}
            {T.VALID_SEPARATOR}
            {files.length - valid}
            {T.INVALID_SUFFIX}
          </p>
          <ul>
            {files.map((f) => (
              <li key={f.id} className={f.deck ? "pp-file" : "pp-file pp-file-invalid"}>
                <div className="pp-row">
                  <span className="pp-mono">{f.fileName}</span>
                  <span>{f.deck ? T.READY : T.INVALID}</span>
                </div>
                <div className="pp-detail">{f.deck ? `${T.DECK_PREFIX}${f.deck.name}` : f.parseError}</div>
              </li>
            ))}
          </ul>
        </div>
      )}
      <label className="pp-paste">
        <span className="pp-label">{T.PASTE_LABEL}</span>
        <textarea rows={6} value={pasteText} placeholder={T.PASTE_PLACEHOLDER} disabled={busy} onChange={(e) => onPaste(e.target.value)} />
      </label>
    </section>
  );
}
