// The card of the machine's platform: play what is installed, or install the selected build,
// and where it goes.
import type { DownloadProgress } from "../downloads/DownloadTracker";
import { formatVersionLabel, gameFolder, platformTitle } from "./format";
import { textOf, type Build, type PlatformRecord } from "./gameManifest";
import {
  CHANGE_LOCATION,
  CHOOSE_CUSTOM,
  CONFIRM,
  DEFAULT_LOCATION,
  FILES_MISSING,
  INSTALL_GAME,
  INSTALL_LATEST,
  LAUNCHING,
  LOCATION,
  REINSTALL_CURRENT,
  UNINSTALL,
  currentBadge,
  installDownloading,
  installExtracting,
  installVersion,
  installedLine,
  playButton,
  willReplace,
} from "./texts";
import type { GamePageModel } from "./useGamePage";

interface PlatformCardProps {
  model: GamePageModel;
  platformKey: string;
  platform: PlatformRecord;
  build: Build;
  displayName: string;
}

export function PlatformCard({ model, platformKey, platform, build, displayName }: PlatformCardProps) {
  const { state, gameId } = model;
  const record = state.installation;
  const installed = record !== null && record.version !== "" ? record.version : null;
  const version = textOf(build.version);
  const playable =
    record !== null &&
    version !== null &&
    version !== "" &&
    platformKey === record.platform &&
    state.installationValid &&
    record.version === version;

  // One writer per game folder: while this game downloads, the button says so instead.
  const running = model.runningDownload;
  const busy = state.starting || running !== null;
  const installLabel = busy
    ? busyLabel(running)
    : installed === null
      ? INSTALL_GAME
      : state.selectedBuild === 0
        ? INSTALL_LATEST
        : installVersion(version ?? "");
  const note =
    installed === null || busy
      ? null
      : !state.installationValid
        ? state.filesMissing
          ? FILES_MISSING
          : null
        : version !== installed
          ? willReplace(installed)
          : REINSTALL_CURRENT;

  return (
    <div className="platform-card" data-platform={platformKey}>
      <div className="platform-card-head">
        <h4>{platformTitle(platformKey)}</h4>
        {installed !== null && <span className="game-badge">{currentBadge(installed)}</span>}
      </div>

      {playable ? (
        <div className="play-block">
          <button type="button" className="play-button" disabled={state.launching} onClick={() => void model.launch()}>
            {state.launching ? LAUNCHING : playButton(displayName)}
          </button>
          <div className="installed-line">
            <span>{installedLine(formatVersionLabel(record.version))}</span>
            <button type="button" className="link-button" onClick={() => void model.uninstall()}>
              {UNINSTALL}
            </button>
          </div>
        </div>
      ) : (
        <div className="install-block">
          <button
            type="button"
            className="install-button"
            disabled={busy}
            onClick={() => void model.install(platformKey, platform.fullUrl)}
          >
            {installLabel}
          </button>
          {note && <p className="install-note">{note}</p>}
        </div>
      )}
      {/* A failed launch reloads the record, so its text stays even when Play is gone. */}
      {state.actionError && (
        <p className="action-error" role="alert">
          {state.actionError}
        </p>
      )}

      {state.defaultLocationMode && state.installDir ? (
        <div className="location-box">
          <span className="location-title">{DEFAULT_LOCATION}</span>
          <code className="location-path">{gameFolder(state.installDir, gameId)}</code>
          <div className="location-actions">
            <button type="button" onClick={() => void model.chooseDirectory(platformKey, true)}>
              {CONFIRM}
            </button>
            <button type="button" onClick={() => void model.chooseDirectory(platformKey, false)}>
              {CHOOSE_CUSTOM}
            </button>
          </div>
        </div>
      ) : (
        <div className="location-block">
          <button type="button" onClick={() => void model.chooseDirectory(platformKey, false)}>
            {CHANGE_LOCATION}
          </button>
          {state.installDir && (
            <div className="location-box">
              <span className="location-title">{LOCATION}</span>
              <code className="location-path">{gameFolder(state.installDir, gameId)}</code>
            </div>
          )}
        </div>
      )}
    </div>
  );
}

function busyLabel(running: DownloadProgress | null): string {
  const n = running?.percentage == null ? null : Math.round(Math.min(100, Math.max(0, running.percentage)));
  return running?.status === "extracting" ? installExtracting(n) : installDownloading(n);
}
