// What the main area shows when it shows no game page.
import type { ReactNode } from "react";
import { LOAD_FAILED_DETAILS, LOAD_FAILED_HINT, LOAD_FAILED_TITLE, LOADING_LIBRARY } from "./texts";

export function Spinner({ text = LOADING_LIBRARY }: { text?: string }) {
  return (
    <div className="shell-status" role="status">
      <span className="shell-spinner" aria-hidden="true" />
      {text}
    </div>
  );
}

/** The boot failure: the simple shell hides the text under "Details", the other shows it. */
export function LoadFailed({ error, withDetails }: { error: string | null; withDetails: boolean }) {
  return (
    <div className="shell-error cyber-clip" role="alert">
      <h2>{LOAD_FAILED_TITLE}</h2>
      {withDetails ? (
        <>
          <p>{LOAD_FAILED_HINT}</p>
          <details>
            <summary>{LOAD_FAILED_DETAILS}</summary>
            <pre>{error}</pre>
          </details>
        </>
      ) : (
        <p>{error}</p>
      )}
    </div>
  );
}

export function Notice({ title, text, children }: { title: string; text?: string; children?: ReactNode }) {
  return (
    <section className="shell-notice cyber-clip" aria-label={title}>
      <h2>{title}</h2>
      {text !== undefined && <p className="text-foreground-muted">{text}</p>}
      {children}
    </section>
  );
}
