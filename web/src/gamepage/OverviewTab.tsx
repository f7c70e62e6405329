// The Overview tab: the selected build, its platform card and its release notes.
import { versionLabel } from "./buildRows";
import { formatReleaseDate, platformKeyOfMachine } from "./format";
import { platformsOf, textOf, type PlatformRecord } from "./gameManifest";
import { Banner, EmptyBox, ExternalLink, LanguagePicker, Spinner } from "./parts";
import { PlatformCard } from "./PlatformCard";
import {
  INSTALLATION_HEADING,
  LATEST_VERSION,
  LOADING_DETAILS,
  LOAD_FAILED_TITLE,
  MANIFEST_NOT_FOUND_TITLE,
  NO_PLATFORM_INFO,
  RELEASED_PREFIX,
  SELECTED_VERSION,
  UNKNOWN_DATE,
  VIEW_RELEASE_NOTES,
  unableToLoad,
} from "./texts";
import type { GamePageModel } from "./useGamePage";
import { VersionSelect } from "./VersionSelect";

export interface TabViewProps {
  model: GamePageModel;
  displayName: string;
  languages: string[];
}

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
            <span className="game-badge">{versionLabel(build.version)}</span>
            {builds.length > 1 && (
              <VersionSelect builds={builds} selected={state.selectedBuild} onSelect={model.selectBuild} />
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
