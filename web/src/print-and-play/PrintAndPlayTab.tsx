// Print-and-play sheets of the player's decks, or of deck files, and the layout configurator.
import { useCallback, useEffect, useId, useState } from "react";
import { LayoutConfigurator } from "../configurator/LayoutConfigurator";
import { useConfigurator } from "../configurator/useConfigurator";
import type { PrintAccountData } from "../messaging/session";
import { invokeCommand } from "../runtime/bridge";
import type { PrintDeck } from "./catalog/decks";
import { DeckPicker } from "./DeckPicker";
import type { ImportedFile, Mode } from "./exportRun";
import { ImportPanel } from "./ImportPanel";
import { importDeckFiles } from "./importFiles";
import "./printAndPlay.css";
import { requireSession, tabApiAddress } from "./session";
import * as T from "./texts";
import { useExport } from "./useExport";

export interface PrintAndPlayTabProps {
  apiUri: string | null;
  gameId: string;
  isAuthed: boolean;
  onRequestLogin: () => void;
  accountData: unknown;
  dataLoading: boolean;
  dataError: string | null;
  onRefreshData: () => void;
}

const NO_DECKS: PrintDeck[] = [];

export const deckKey = (deck: PrintDeck) => `${deck.id ?? "na"}:${deck.name}`;
const cardTotal = (deck: PrintDeck) => deck.entries.reduce((n, e) => n + e.quantity, 0);

function Spinner({ text }: { text?: string }) {
  return (
    <span className="pp-status" role="status">
      <span className="pp-spinner" aria-hidden="true" />
      {text}
    </span>
  );
}

// The room one deck's results take, kept unseen at the foot of the tab while they are not shown.
// The results then come and go without changing the page's height: a change of a scrolled area's
// height redraws all of it that shows, most of a frame of the page's thread. Their faces and sizes
// are drawn nowhere else on the tab either, and a face's first use loads it (a font match and the
// face's own setup): laid out here, they are loaded before the export ends.
function ResultRoom() {
  return (
    <section className="pp-box pp-results pp-result-room" aria-hidden="true">
      <p className="pp-success">Aa</p>
      <div className="pp-result">
        <div className="pp-row">
          <strong>Aa</strong>
          <button type="button" tabIndex={-1} disabled>
            Aa
          </button>
        </div>
        <div className="pp-mono">Aa</div>
        <div className="pp-detail">Aa</div>
      </div>
    </section>
  );
}

export function PrintAndPlayTab(props: PrintAndPlayTabProps) {
  const { apiUri: givenApiUri, gameId, isAuthed, onRequestLogin, dataLoading, dataError, onRefreshData } = props;
  const accountData = props.accountData as PrintAccountData | null;
  const apiUri = tabApiAddress(givenApiUri);
  const decks = accountData?.decks ?? NO_DECKS;
  const snapshot = accountData?.snapshot;
  const [mode, setMode] = useState<Mode>("account");
  const [selected, setSelected] = useState<string | null>(null);
  const [files, setFiles] = useState<ImportedFile[]>([]);
  const [pasteText, setPasteText] = useState("");
  const deckLabel = useId();

  const session = useCallback(
    () => requireSession({ apiUri: givenApiUri, gameId, isAuthed, onRequestLogin }, invokeCommand),
    [givenApiUri, gameId, isAuthed, onRequestLogin],
  );
  const exporter = useExport(session);
  const cfg = useConfigurator({ cards: snapshot?.cards, apiUri, gameId, isAuthed, requireSession: session });
  const busy = exporter.busy || cfg.busy;
  const showResults = exporter.results.length > 0 && !exporter.busy;
  const locked = exporter.locked || cfg.busy;

  const { offerCards } = exporter;
  useEffect(() => {
    if (snapshot) offerCards(snapshot);
  }, [snapshot, offerCards]);

  useEffect(() => {
    if (decks.length === 0) setSelected(null);
    else if (!decks.some((d) => deckKey(d) === selected)) setSelected(deckKey(decks[0]));
  }, [decks, selected]);

  if (apiUri === "") {
    return (
      <div className="pp-tab">
        <h2 className="pp-heading">{T.TITLE}</h2>
        <p>{T.NOT_AVAILABLE}</p>
      </div>
    );
  }

  const selectedDeck = decks.find((d) => deckKey(d) === selected);
  const validFiles = files.filter((f) => f.deck).length;
  const canGenerate =
    isAuthed && !!snapshot && (mode === "account" ? decks.length > 0 : validFiles > 0 || pasteText.trim() !== "");

  const addFiles = async (chosen: File[]) => {
    const { entries, error } = await importDeckFiles(chosen);
    if (entries.length > 0) setFiles((list) => [...list, ...entries]);
    exporter.setError(error);
  };
  const generate = () =>
    exporter.run({ mode, decks, selectedDeck, files, pasteText, snapshot, gameId, layoutConfig: cfg.config ?? undefined });

  return (
    <div className="pp-tab">
      <header className="pp-header">
        <div>
          <h2 className="pp-heading">{T.TITLE}</h2>
          <p className="pp-sub">{T.SUBTITLE}</p>
        </div>
        <div className="pp-modes">
          {(["account", "export"] as const).map((m) => (
            <button key={m} type="button" aria-pressed={mode === m} disabled={locked} onClick={() => setMode(m)}>
              {m === "account" ? T.MODE_ACCOUNT : T.MODE_EXPORT}
            </button>
          ))}
        </div>
      </header>

      {!isAuthed && (
        <section className="pp-box pp-notice">
          <p>{T.LOGIN_NOTICE}</p>
          <button type="button" onClick={onRequestLogin}>
            {T.LOG_IN}
          </button>
        </section>
      )}

      {isAuthed && dataError && (
        <section className="pp-box pp-load-error" role="alert">
          <p>{T.loadErrorText(dataError)}</p>
          <button type="button" disabled={dataLoading} onClick={onRefreshData}>
            {T.RETRY}
          </button>
        </section>
      )}

      {mode === "account" && (
        <section className="pp-box">
          <div className="pp-row">
            <span className="pp-label" id={deckLabel}>
              {T.SELECT_DECK}
            </span>
            <button type="button" disabled={locked || dataLoading || !isAuthed} onClick={onRefreshData}>
              {dataLoading && <span className="pp-spinner" aria-hidden="true" />}
              {T.REFRESH}
            </button>
          </div>
          {dataLoading && decks.length === 0 ? (
            <Spinner text={T.LOADING_DECKS} />
          ) : (
            <DeckPicker
              options={decks.map((d) => ({
                value: deckKey(d),
                label: d.name,
                detail: d.entries.length > 0 ? `${cardTotal(d)}${T.CARDS_SUFFIX}` : undefined,
              }))}
              value={selected}
              onChange={setSelected}
              placeholder={decks.length === 0 ? T.NO_DECKS_FOUND : T.SELECT_A_DECK}
              disabled={decks.length === 0 || locked}
              loading={dataLoading}
              labelledBy={deckLabel}
            />
          )}
          {selectedDeck && (
            <p className="pp-detail">
              <span>
                {cardTotal(selectedDeck)}
                {T.CARDS_SUFFIX}
              </span>
              {selectedDeck.legends.length > 0 && (
                <span>
                  {selectedDeck.legends.length}
                  {T.LEGENDS_SUFFIX}
                </span>
              )}
              {snapshot && (
                <span>
                  {snapshot.cards.length}
                  {T.DEFINITIONS_SUFFIX}
                </span>
              )}
            </p>
          )}
        </section>
      )}

      {mode === "export" && (
        <ImportPanel files={files} busy={locked} pasteText={pasteText} onPaste={setPasteText} onFiles={(f) => void addFiles(f)} onClear={() => setFiles([])} />
      )}

      {/* What comes and goes with a run stays in this box: a part added to or taken from the
          tab's own column redraws the whole tab, this box only itself. */}
      <div className="pp-run">
        <section className="pp-actions">
          <button type="button" className="pp-primary" disabled={busy || !canGenerate} onClick={() => void generate()}>
            {exporter.busy ? (
              <>
                <span className="pp-spinner" aria-hidden="true" />
                {T.GENERATING}
              </>
            ) : mode === "export" && validFiles > 1 ? (
              T.GENERATE_PDFS
            ) : (
              T.GENERATE_PDF
            )}
          </button>
          {exporter.lastPath && !exporter.busy && (
            <button type="button" onClick={() => void exporter.openPdf(exporter.lastPath as string)}>
              {T.OPEN_PDF}
            </button>
          )}
          {/* In the row, which is taller than it: an export that starts must not grow the row,
              which would move and repaint everything under it. */}
          {exporter.progress && <Spinner text={exporter.progress} />}
        </section>

        {showResults && (
          <section className="pp-box pp-results">
            <p className="pp-success">{exporter.results.length === 1 ? T.ONE_SAVED : T.manySaved(exporter.results.length)}</p>
            {exporter.results.map((r) => (
              <div key={r.id} className="pp-result">
                <div className="pp-row">
                  <strong>{r.deckName}</strong>
                  <button type="button" onClick={() => void exporter.openPdf(r.path)}>
                    {T.OPEN}
                  </button>
                </div>
                <div className="pp-mono">{r.path}</div>
                <div className="pp-detail">{T.resultLine(r.cardCount, r.pageCount, r.sourceLabel)}</div>
              </div>
            ))}
          </section>
        )}

        {exporter.error && (
          <p className="pp-error" role="alert">
            {exporter.error}
          </p>
        )}
      </div>

      <LayoutConfigurator cfg={cfg} cards={snapshot?.cards} busy={locked} />
      {!showResults && <ResultRoom />}
    </div>
  );
}
