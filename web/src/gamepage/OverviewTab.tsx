// The Overview tab: the selected build, its platform card and its release notes.
import { formatReleaseDate, formatVersionLabel, platformKeyOfMachine } from "./format";
import { platformsOf, textOf, type PlatformRecord } from "./gameManifest";
import { Banner, EmptyBox, ExternalLink, LanguagePicker, Spinner } from "./parts";
import { PlatformCard } from "./PlatformCard";
import {
  INSTALLATION_HEADING,
  LATEST_VERSION,
  LOADING_DETAILS,
  LOAD_FAILED_TITLE,
  MANIFEST_NOT_FOUND_TITLE,
  NOT_AVAILABLE,
  NO_PLATFORM_INFO,
  RELEASED_PREFIX,
  SELECTED_VERSION,
  UNKNOWN_DATE,
  VERSION_SELECT_LABEL,
  VIEW_RELEASE_NOTES,
  latestEntry,
  olderEntry,
  unableToLoad,
} from "./texts";
import type { GamePageModel } from "./useGamePage";

export interface TabViewProps {
  model: GamePageModel;
  displayName: string;
  languages: string[];
}

const labelOf = (version: unknown) => {
  const v = textOf(version);
  return v === null || v === "" ? NOT_AVAILABLE : formatVersionLabel(v);
};

export function OverviewTab({ model, displayName, languages }: TabViewProps) {
  const { state, gameId } = model;
  const builds = state.manifest.builds;
  const build = builds[state.selectedBuild];
  const released = textOf(build?.released);
  const platforms = platformsOf(build);
  const machine = platformKeyOfMachine();
  const platform = platforms && Object.hasOwn(platforms, machine) ? platforms[machine] : undefined;

  return (
    <section className="game-overview">
      <header className="game-heading">
        <h2>{displayName}</h2>
        <LanguagePicker languages={languages} shown={state.language} onChoose={(l) => void model.chooseLanguage(l)} />
      </header>
      {state.pageError && builds.length > 0 && <Banner text={state.pageError} />}
      {state.loading ? (
        <Spinner text={LOADING_DETAILS} />
      ) : build ? (
        <>
          <div className="version-box">
            <h3>{state.selectedBuild === 0 ? LATEST_VERSION : SELECTED_VERSION}</h3>
            <span className="game-badge">{labelOf(build.version)}</span>
            {builds.length > 1 && (
              <select
                aria-label={VERSION_SELECT_LABEL}
                value={state.selectedBuild}
                onChange={(e) => model.selectBuild(Number(e.target.value))}
              >
                {builds.map((b, i) => (
                  <option key={i} value={i}>
                    {i === 0
                      ? latestEntry(labelOf(b.version))
                      : olderEntry(labelOf(b.version), formatReleaseDate(textOf(b.released) ?? "", "short"))}
                  </option>
                ))}
              </select>
            )}
            <p className="released-line">
              {RELEASED_PREFIX}
              {released ? formatReleaseDate(released, "long") : UNKNOWN_DATE}
            </p>
          </div>
          <div className="installation-section">
            <h3>{INSTALLATION_HEADING}</h3>
            {!platforms ? (
              <p>{NO_PLATFORM_INFO}</p>
            ) : typeof platform === "object" && platform !== null ? (
              <PlatformCard
                model={model}
                platformKey={machine}
                platform={platform as PlatformRecord}
                build={build}
                displayName={displayName}
              />
            ) : null}
          </div>
          <ExternalLink url={build.releaseNotesUrl}>{VIEW_RELEASE_NOTES}</ExternalLink>
        </>
      ) : (
        <EmptyBox
          title={state.pageError ? LOAD_FAILED_TITLE : MANIFEST_NOT_FOUND_TITLE}
          text={state.pageError ?? unableToLoad(gameId)}
        />
      )}
    </section>
  );
}
