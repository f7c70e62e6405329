// Floating list of running and failed downloads in the window's lower right corner.
import "../styles/downloads.css";
import { isErrorStatus, type DownloadProgress, type DownloadTrackerOptions } from "./DownloadTracker";
import {
  CANCEL_DOWNLOAD,
  CLOSE_MARK,
  DISMISS_ERROR,
  EXTRACTING_TO_LABEL,
  PANEL_TITLE,
  PROGRESS_LABEL,
  STATUS_ERROR,
  TO_LABEL,
  errorAdvice,
  extractingText,
  percentText,
} from "./texts";
import { useDownloadTracker } from "./useDownloadTracker";

export type DownloadsPanelProps = DownloadTrackerOptions & {
  now?: () => number;
  /** The name of a game whose events never named it, when the owner knows it. */
  nameOf?: (gameId: string) => string | null;
};

const shown = (status: string) => status === "downloading" || status === "extracting" || isErrorStatus(status);

export function DownloadsPanel({ now, nameOf, ...options }: DownloadsPanelProps) {
  const { downloads, cancelDownload, dismissDownload } = useDownloadTracker(options, now);
  const rows = [...downloads.values()].filter((d) => shown(d.status));
  if (rows.length === 0) return null;
  return (
    <aside className="downloads-panel" aria-label={PANEL_TITLE}>
      <h3 className="downloads-title">{PANEL_TITLE}</h3>
      <ul className="downloads-list">
        {rows.map((d) => (
          <DownloadRow
            key={d.id}
            download={d}
            name={d.game_name || nameOf?.(d.game_id) || d.game_id}
            onCancel={cancelDownload}
            onDismiss={dismissDownload}
          />
        ))}
      </ul>
    </aside>
  );
}

interface RowProps {
  download: DownloadProgress;
  name: string;
  onCancel: (id: string) => void;
  onDismiss: (id: string) => void;
}

function DownloadRow({ download: d, name, onCancel, onDismiss }: RowProps) {
  const failed = isErrorStatus(d.status);
  const extracting = d.status === "extracting";
  const n = d.percentage === null ? null : Math.round(d.percentage);
  const statusWord = failed ? STATUS_ERROR : extracting ? extractingText(n) : n === null ? "" : percentText(n);
  const button = failed
    ? { label: DISMISS_ERROR, act: () => onDismiss(d.id) }
    : d.status === "downloading"
      ? { label: CANCEL_DOWNLOAD, act: () => onCancel(d.id) }
      : null;
  return (
    <li className={`download-row download-${failed ? "error" : d.status}`} data-download-id={d.id}>
      <div className="download-head">
        <span className="download-name">
          {name}
          {d.version !== "" && <span className="download-version"> ({d.version})</span>}
        </span>
        <span className="download-status">{statusWord}</span>
        {button && (
          <button type="button" className="download-button" title={button.label} aria-label={button.label} onClick={button.act}>
            {CLOSE_MARK}
          </button>
        )}
      </div>
      {!failed && <ProgressBar percentage={d.percentage} />}
      {failed ? (
        <p className="download-message">{errorAdvice(d.status.slice(7))}</p>
      ) : (
        <p className="download-target">
          {extracting ? EXTRACTING_TO_LABEL : TO_LABEL}
          <span className={extracting ? "download-path mono" : "download-path"}>{d.install_dir}</span>
        </p>
      )}
    </li>
  );
}

function ProgressBar({ percentage }: { percentage: number | null }) {
  if (percentage === null) {
    return (
      <div className="download-bar indeterminate" role="progressbar" aria-label={PROGRESS_LABEL} aria-busy="true">
        <div className="download-bar-fill" />
      </div>
    );
  }
  // The worker does not cap its estimate, so the bar does.
  const width = Math.min(100, Math.max(0, percentage));
  return (
    <div className="download-bar" role="progressbar" aria-label={PROGRESS_LABEL} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(width)}>
      <div className="download-bar-fill" style={{ width: `${width}%` }} />
    </div>
  );
}
