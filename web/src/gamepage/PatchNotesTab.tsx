// The Patch Notes tab: every build, newest first, with its release notes.
import type { TabViewProps } from "./OverviewTab";
import { Banner, EmptyBox, LanguagePicker, Spinner } from "./parts";
import { VersionHistoryRows } from "./VersionHistoryRows";
import {
  LOADING_PATCH_NOTES,
  PATCH_NOTES_FAILED_TITLE,
  PATCH_NOTES_NOT_FOUND_TITLE,
  PATCH_NOTES_SUBHEADING,
  VERSION_HISTORY,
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
          <VersionHistoryRows builds={builds} selected={state.selectedBuild} />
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
