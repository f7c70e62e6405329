// The Patch Notes tab's list of every build, newest first. A manifest may list thousands, so
// only the rows near the visible part are drawn.
import { memo } from "react";
import { versionLabel } from "./buildRows";
import { formatReleaseDate, openableUrl } from "./format";
import { textOf, type Build } from "./gameManifest";
import { ExternalLink } from "./parts";
import { LATEST_BADGE, VIEW_NOTES } from "./texts";
import { WindowedList, type RowProps } from "./WindowedList";

const ROW_ESTIMATE_PX = 40;

export const VersionHistoryRows = memo(function VersionHistoryRows(props: { builds: readonly Build[]; selected: number }) {
  const { builds, selected } = props;
  const renderRow = (i: number, rowProps: RowProps) => {
    const b = builds[i];
    const released = textOf(b.released);
    return (
      <li key={i} {...rowProps} className={i === selected ? "history-row selected" : "history-row"}>
        <span className="history-version">{versionLabel(b.version)}</span>
        {i === 0 && <span className="game-badge">{LATEST_BADGE}</span>}
        <span className="history-date">{released ? formatReleaseDate(released, "long") : ""}</span>
        <ExternalLink url={b.releaseNotesUrl}>{VIEW_NOTES}</ExternalLink>
      </li>
    );
  };
  return (
    <WindowedList
      as="ol"
      count={builds.length}
      estimate={ROW_ESTIMATE_PX}
      renderRow={renderRow}
      focusable={(i) => openableUrl(builds[i].releaseNotesUrl) !== null}
    />
  );
});
