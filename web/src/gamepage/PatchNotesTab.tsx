// The Patch Notes tab: every build, newest first, with its release notes.
import { formatReleaseDate, formatVersionLabel } from "./format";
import { textOf } from "./gameManifest";
import type { TabViewProps } from "./OverviewTab";
import { Banner, EmptyBox, ExternalLink, LanguagePicker, Spinner } from "./parts";
import {
  LATEST_BADGE,
  LOADING_PATCH_NOTES,
  NOT_AVAILABLE,
  PATCH_NOTES_FAILED_TITLE,
  PATCH_NOTES_NOT_FOUND_TITLE,
  PATCH_NOTES_SUBHEADING,
  VERSION_HISTORY,
  VIEW_NOTES,
  unableToLoadPatchNotes,
} from "./texts";

export function PatchNotesTab({ model, displayName, languages }: TabViewProps) {
  const { state, gameId } = model;
  const builds = state.manifest.builds;
  return (
    <section className="game-patch-notes">
      <header className="game-heading">
        <div>
          <h2>{displayName}</h2>
          <p className="game-subheading">{PATCH_NOTES_SUBHEADING}</p>
        </div>
        <LanguagePicker languages={languages} shown={state.language} onChoose={(l) => void model.chooseLanguage(l)} />
      </header>
      {state.pageError && builds.length > 0 && <Banner text={state.pageError} />}
      {state.loading ? (
        <Spinner text={LOADING_PATCH_NOTES} />
      ) : builds.length > 0 ? (
        <div className="version-history">
          <h3>{VERSION_HISTORY}</h3>
          <ol>
            {builds.map((b, i) => {
              const version = textOf(b.version);
              const released = textOf(b.released);
              return (
                <li key={i} className={i === state.selectedBuild ? "history-row selected" : "history-row"}>
                  <span className="history-version">{version ? formatVersionLabel(version) : NOT_AVAILABLE}</span>
                  {i === 0 && <span className="game-badge">{LATEST_BADGE}</span>}
                  <span className="history-date">{released ? formatReleaseDate(released, "long") : ""}</span>
                  <ExternalLink url={b.releaseNotesUrl}>{VIEW_NOTES}</ExternalLink>
                </li>
              );
            })}
          </ol>
        </div>
      ) : (
        <EmptyBox
          title={state.pageError ? PATCH_NOTES_FAILED_TITLE : PATCH_NOTES_NOT_FOUND_TITLE}
          text={state.pageError ?? unableToLoadPatchNotes(gameId)}
        />
      )}
    </section>
  );
}
