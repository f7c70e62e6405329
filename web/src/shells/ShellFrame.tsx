// The frame both shells share until the library, game page and account screens arrive:
// header, diagnostics windows and the main area where those screens mount.
import { useState, type ReactNode } from "react";
import { ConsoleLogger } from "../console/ConsoleLogger";
import { DebugConsole } from "../console/DebugConsole";
import type { LauncherRuntime } from "../runtime/runtime";
import { DEFAULT_SUBTITLE, LOADING_LIBRARY, MOUNT_AREA_LABEL } from "./texts";

export interface ShellFrameProps {
  kind: "simple" | "entitlement-aware";
  runtime: LauncherRuntime;
  subtitle?: string;
  className: string;
  headerImage: string | null;
  /** What the main area shows once the boot has ended. */
  ready: ReactNode;
  failed: ReactNode;
}

export function ShellFrame({ kind, runtime, subtitle, className, headerImage, ready, failed }: ShellFrameProps) {
  const [imageFailed, setImageFailed] = useState<string | null>(null);
  const closeConsole = () => runtime.setIsConsoleOpen(false);
  const main = runtime.loading ? (
    <div className="shell-status" role="status">
      <span className="shell-spinner" aria-hidden="true" />
      {LOADING_LIBRARY}
    </div>
  ) : runtime.error !== null ? (
    failed
  ) : (
    ready
  );
  return (
    <div className={`shell ${className}`} data-shell={kind}>
      <header className="shell-header" data-drag-region>
        {headerImage && imageFailed !== headerImage && (
          <img className="shell-logo" src={headerImage} alt="" onError={() => setImageFailed(headerImage)} />
        )}
        <div>
          <h1 className="shell-company">{runtime.companyName}</h1>
          <p className="shell-subtitle text-foreground-muted">{subtitle || DEFAULT_SUBTITLE}</p>
        </div>
      </header>
      <DebugConsole
        messages={runtime.debugInfo}
        isOpen={runtime.isConsoleOpen}
        onClose={closeConsole}
        addDebug={runtime.addDebug}
        onManifestSync={runtime.reloadManifest}
      />
      <main className="shell-main">{main}</main>
      <ConsoleLogger />
    </div>
  );
}

/** The marked place where the game page and the other screens mount. */
export function MountArea({ title }: { title: string }) {
  return (
    <section className="shell-mount" data-mount="game-page" aria-label={MOUNT_AREA_LABEL}>
      <h2 className="shell-mount__title">{title}</h2>
      <p className="shell-mount__note">{MOUNT_AREA_LABEL}</p>
    </section>
  );
}
