// The frame both shells share: the header (the window's drag region), the sign-in dialog, the
// diagnostics windows and the body.
import { useState, type ReactNode } from "react";
import { ConsoleLogger } from "../console/ConsoleLogger";
import { DebugConsole } from "../console/DebugConsole";
import { themeClassOf } from "../presentation/presentations";
import type { LauncherRuntime } from "../runtime/runtime";
import { UpdaterWidget } from "../updater/UpdaterWidget";
import { DEFAULT_SUBTITLE } from "./texts";

export interface ShellFrameProps {
  kind: "simple" | "entitlement-aware";
  runtime: LauncherRuntime;
  subtitle?: string;
  className: string;
  headerImage: string | null;
  /** Label of the account button, or null when it is not shown. */
  accountLabel: string | null;
  onAccount: () => void;
  dialog: ReactNode;
  /** Splash art drawn behind the whole window. */
  backdropArt?: string | null;
  children: ReactNode;
}

export function ShellFrame(props: ShellFrameProps) {
  const { kind, runtime, subtitle, className, headerImage, accountLabel, onAccount, dialog, backdropArt, children } = props;
  return (
    <div className={`shell ${className}`} data-shell={kind}>
      {backdropArt && <SplashArt src={backdropArt} className="shell-backdrop" />}
      <header className="shell-header" data-drag-region>
        {backdropArt && (
          <div className="shell-header__glass" aria-hidden="true">
            <SplashArt src={backdropArt} className="shell-backdrop" />
          </div>
        )}
        <HiddenOnError src={headerImage} className="shell-logo" />
        <div className="shell-brand">
          <h1 className="shell-company">{runtime.companyName}</h1>
          <p className="shell-subtitle text-foreground-muted">{subtitle || DEFAULT_SUBTITLE}</p>
        </div>
        <div className="shell-header__actions">
          {accountLabel !== null && (
            <button type="button" className="shell-account qm-btn-secondary cyber-glitch-outline" data-focus-home onClick={onAccount}>
              {accountLabel}
            </button>
          )}
          <UpdaterWidget addDebug={runtime.addDebug} themeClassName={themeClassOf(className)} />
        </div>
      </header>
      {dialog}
      <DebugConsole
        messages={runtime.debugInfo}
        isOpen={runtime.isConsoleOpen}
        onClose={() => runtime.setIsConsoleOpen(false)}
        addDebug={runtime.addDebug}
        onManifestSync={runtime.reloadManifest}
      />
      <div className="shell-body">{children}</div>
      <ConsoleLogger />
    </div>
  );
}

/** An image from a manifest: drawn as an image only, and gone when it does not load. */
export function HiddenOnError({ src, className }: { src: string | null | undefined; className: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || failed === src) return null;
  return <img className={className} src={src} alt="" draggable={false} onError={() => setFailed(src)} />;
}

/** Splash art darkened towards the theme's background by a gradient. */
export function SplashArt({ src, className }: { src: string; className: string }) {
  return (
    <div className={`shell-splash ${className}`} aria-hidden="true">
      <HiddenOnError src={src} className="shell-splash__image" />
      <div className="shell-splash__shade" />
    </div>
  );
}
