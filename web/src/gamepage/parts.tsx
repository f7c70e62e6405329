// Small pieces shared by the game page's two tabs.
import type { ReactNode } from "react";
import { languageName, openableUrl } from "./format";
import { LANGUAGE_LABEL } from "./texts";

export function LanguagePicker(props: { languages: string[]; shown: string; onChoose: (code: string) => void }) {
  if (props.languages.length === 0) return null;
  return (
    <div className="language-picker" role="group" aria-label={LANGUAGE_LABEL}>
      <span>{LANGUAGE_LABEL}</span>
      {props.languages.map((code) => (
        <button
          key={code}
          type="button"
          title={languageName(code)}
          aria-pressed={code === props.shown}
          className={code === props.shown ? "language-button selected" : "language-button"}
          onClick={() => props.onChoose(code)}
        >
          {code}
        </button>
      ))}
    </div>
  );
}

/** A link out of the launcher; only http(s) addresses get a target, anything else stays inert. */
export function ExternalLink({ url, children }: { url: unknown; children: ReactNode }) {
  const href = openableUrl(url);
  if (!href) {
    return (
      <span className="external-link inert" aria-disabled="true">
        {children}
      </span>
    );
  }
  // The shell's link handler sends new-window links to the system browser.
  return (
    <a className="external-link" href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

export function Banner({ text }: { text: string }) {
  return (
    <div className="game-banner" role="alert">
      {text}
    </div>
  );
}

export function Spinner({ text }: { text: string }) {
  return (
    <div className="game-loading" role="status">
      <span className="game-spinner" aria-hidden="true" />
      {text}
    </div>
  );
}

export function EmptyBox({ title, text }: { title: string; text: string }) {
  return (
    <div className="game-empty">
      <h3>{title}</h3>
      <p>{text}</p>
    </div>
  );
}
