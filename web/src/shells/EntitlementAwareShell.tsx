import { nonEmptyText } from "../runtime/manifest";
import type { LauncherRuntime } from "../runtime/runtime";
import { MountArea, ShellFrame } from "./ShellFrame";
import { LOAD_FAILED_TITLE, SELECT_A_GAME } from "./texts";

export interface EntitlementAwareShellProps {
  runtime: LauncherRuntime;
  subtitle?: string;
  className?: string;
  logo?: string;
}

export function EntitlementAwareShell({ runtime, subtitle, className, logo }: EntitlementAwareShellProps) {
  const { manifest, selectedGame } = runtime;
  const headerImage =
    nonEmptyText(logo) ??
    nonEmptyText(manifest?.theme?.logo) ??
    nonEmptyText(manifest?.theme?.icon) ??
    nonEmptyText(selectedGame?.pillImage);
  const failed = (
    <div className="shell-error" role="alert">
      <h2>{LOAD_FAILED_TITLE}</h2>
      <p>{runtime.error}</p>
    </div>
  );
  const ready = selectedGame ? (
    <MountArea title={selectedGame.name || selectedGame.gameId || ""} />
  ) : (
    <div className="shell-status">{SELECT_A_GAME}</div>
  );
  return (
    <ShellFrame
      kind="entitlement-aware"
      runtime={runtime}
      subtitle={subtitle}
      className={className ?? ""}
      headerImage={headerImage}
      ready={ready}
      failed={failed}
    />
  );
}
