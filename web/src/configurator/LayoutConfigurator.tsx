// The collapsible layout configurator at the foot of the print-and-play tab.
import type { PrintCard } from "../print-and-play/catalog/cards";
import "./configurator.css";
import { colorEditable, COLOR_CHOICES, editableLayoutFields, KIND_CHOICES, kindEditable, RARITY_CHOICES, rarityEditable, SCOPES, type Scope } from "./fields";
import { NumberField } from "./NumberField";
import * as T from "./texts";
import type { Configurator } from "./useConfigurator";

interface Props {
  cfg: Configurator;
  cards: readonly PrintCard[] | undefined;
  /** The tab's busy state: an export or a configurator action runs. */
  busy: boolean;
}

function Choice({ label, value, options, disabled, onChange }: { label: string; value: string; options: { value: string; label: string }[]; disabled: boolean; onChange: (v: string) => void }) {
  return (
    <label className="lc-choice">
      <span>{label}</span>
      <select value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

const plain = (values: string[]) => values.map((v) => ({ value: v, label: v }));
const GROUPS = [...new Set(editableLayoutFields.map((f) => f.group))];

export function LayoutConfigurator({ cfg, cards, busy }: Props) {
  const hasCards = !!cards && cards.length > 0;
  return (
    <section className="lc">
      <button type="button" className="lc-toggle" aria-expanded={cfg.open} onClick={() => cfg.setOpen(!cfg.open)}>
        {T.SECTION}
      </button>
      {cfg.open && (
        <div className="lc-body">
          <div className="lc-actions">
            <button type="button" disabled={busy || !cards} onClick={() => void cfg.loadConfigurator()}>
              {T.RELOAD}
            </button>
            <button type="button" disabled={busy} onClick={() => void cfg.resetOverrides()}>
              {T.RESET}
            </button>
          </div>
          {!cfg.config && cfg.busy && (
            <div className="pp-status" role="status">
              <span className="pp-spinner" aria-hidden="true" />
              {T.LOADING_CONFIG}
            </div>
          )}
          {cfg.config && (
            <div className="lc-columns">
              <div className="lc-form">
                <Choice label={T.SCOPE} value={cfg.scope} options={SCOPES} disabled={busy} onChange={(v) => cfg.setScope(v as Scope)} />
                <Choice
                  label={T.LIVE_PREVIEW}
                  value={cfg.live ? "on" : "off"}
                  options={[{ value: "on", label: T.ON }, { value: "off", label: T.OFF }]}
                  disabled={busy}
                  onChange={(v) => cfg.setLive(v === "on")}
                />
                <Choice
                  label={T.SAMPLE_CARD}
                  value={cfg.sample?.id ?? ""}
                  options={hasCards ? cards.map((c) => ({ value: c.id, label: T.sampleLabel(c) })) : [{ value: "", label: T.NO_CARDS }]}
                  disabled={busy || !hasCards}
                  onChange={(v) => cfg.setSampleId(v)}
                />
                <Choice label={T.KIND} value={cfg.kind} options={plain(KIND_CHOICES)} disabled={busy || !kindEditable(cfg.scope)} onChange={cfg.setKind} />
                <Choice label={T.COLOR} value={cfg.color} options={plain(COLOR_CHOICES)} disabled={busy || !colorEditable(cfg.scope)} onChange={cfg.setColor} />
                <Choice label={T.RARITY} value={cfg.rarity} options={plain(RARITY_CHOICES)} disabled={busy || !rarityEditable(cfg.scope)} onChange={cfg.setRarity} />
                <label className="lc-choice">
                  <span>{T.LAYOUT_KEY}</span>
                  <input type="text" value={cfg.key} readOnly />
                </label>
                {cfg.form &&
                  GROUPS.map((group) => (
                    <fieldset key={group} className="lc-group">
                      <legend>{group}</legend>
                      {editableLayoutFields
                        .filter((f) => f.group === group)
                        .map((f) => (
                          <NumberField key={f.path} label={f.label} value={cfg.form?.[f.path] ?? 0} disabled={busy} onChange={(n) => cfg.setField(f.path, n)} />
                        ))}
                    </fieldset>
                  ))}
                <div className="lc-actions">
                  <button type="button" disabled={busy} onClick={cfg.loadKey}>
                    {T.LOAD_KEY}
                  </button>
                  <button type="button" disabled={busy || !cfg.form || !cfg.sample} onClick={() => void cfg.previewLayout()}>
                    {T.PREVIEW}
                  </button>
                  <button type="button" disabled={busy || !cfg.form} onClick={() => void cfg.saveKey()}>
                    {T.SAVE_KEY}
                  </button>
                  <button type="button" disabled={busy} onClick={() => void cfg.removeKey()}>
                    {T.REMOVE_KEY}
                  </button>
                </div>
              </div>
              <div className="lc-preview">
                {cfg.busy ? (
                  <span className="pp-spinner" role="status" aria-label={T.LOADING_CONFIG} />
                ) : cfg.preview ? (
                  <img src={cfg.preview} alt={T.PREVIEW_ALT} />
                ) : (
                  <p>{T.PREVIEW_EMPTY}</p>
                )}
              </div>
            </div>
          )}
          {cfg.status && <p className="lc-status">{cfg.status}</p>}
          {cfg.error && (
            <p className="lc-error" role="alert">
              {cfg.error}
            </p>
          )}
        </div>
      )}
    </section>
  );
}
