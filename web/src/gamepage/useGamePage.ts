// State and actions of one game page: the manifest per language, the install directory, the
// installation record, and install, launch and uninstall through the native commands.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { runningDownloadOf, type DownloadTracker } from "../downloads/DownloadTracker";
import { useDownloadTracker } from "../downloads/useDownloadTracker";
import { invokeCommand } from "../runtime/bridge";
import { nonEmptyText, resolveLaunchArgs, type GameEntry } from "../runtime/manifest";
import { languageName, manifestErrorText, shownError } from "./format";
import { ManifestStore, textOf, type GameManifest } from "./gameManifest";
import {
  INSTALL_DIR_ERROR,
  LOG_CHECK_FAILED,
  LOG_DIRECTORY_FAILED,
  LOG_INFO_FAILED,
  LOG_LAUNCH_FAILED,
  LOG_RECORD_FAILED,
  LOG_START_FAILED,
  LOG_UNINSTALL_FAILED,
  NO_BUILD_SELECTED,
  englishFallback,
  logDirectorySet,
  logLoadedEnglish,
  logNeedsRedownload,
  logReplacing,
  logStarted,
  logStatusAfterDownload,
  notInstalledError,
  pickerTitle,
  setDirectoryFailed,
  startDownloadFailed,
  uninstallFailed,
  uninstallPrompt,
} from "./texts";

export const RECHECK_AFTER_COMPLETE_MS = 1000;

export interface GameInstallation {
  game_id: string;
  version: string;
  install_dir: string;
  executable_path: string;
  platform: string;
}

export interface GamePageState {
  manifest: GameManifest;
  loading: boolean;
  pageError: string | null;
  language: string;
  selectedBuild: number;
  installDir: string | null;
  defaultLocationMode: boolean;
  installation: GameInstallation | null;
  installationValid: boolean;
  /** The last check of a settled install found its files missing. */
  filesMissing: boolean;
  /** `download_game` was asked and has not answered yet. */
  starting: boolean;
  launching: boolean;
  actionError: string | null;
}

export function initialState(gameId: string): GamePageState {
  return {
    manifest: { game: gameId, builds: [] },
    loading: true,
    pageError: null,
    language: "en",
    selectedBuild: 0,
    installDir: null,
    defaultLocationMode: false,
    installation: null,
    installationValid: false,
    filesMissing: false,
    starting: false,
    launching: false,
    actionError: null,
  };
}

function readInstallation(value: unknown): GameInstallation | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Record<string, unknown>;
  const t = (k: string) => (typeof r[k] === "string" ? (r[k] as string) : "");
  return {
    game_id: t("game_id"),
    version: t("version"),
    install_dir: t("install_dir"),
    executable_path: t("executable_path"),
    platform: t("platform"),
  };
}

export const languagesOf = (game: GameEntry): string[] =>
  Array.isArray(game.supportedLanguages) ? game.supportedLanguages.filter((l): l is string => typeof l === "string") : [];

export function useGamePage(game: GameEntry, onGameInstalled?: (gameId: string, valid: boolean) => void) {
  const gameId = typeof game.gameId === "string" ? game.gameId : "";
  const [store] = useState(() => new ManifestStore());
  const state = useRef<GamePageState>(initialState(gameId));
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const latest = useRef({ game, onGameInstalled });
  latest.current = { game, onGameInstalled };
  const current = useRef(gameId);
  const mounted = useRef(true);
  const loadSeq = useRef(0);
  const started = useRef(new Set<string>());
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const trackerRef = useRef<DownloadTracker | null>(null);

  const update = useCallback((changes: Partial<GamePageState>) => {
    state.current = { ...state.current, ...changes };
    redraw();
  }, []);
  // Answers may land after the player moved on to another game; those are dropped.
  const alive = (id: string) => mounted.current && current.current === id;

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      pending.forEach(clearTimeout);
    };
  }, []);

  const checkInstallation = async (id: string): Promise<boolean> => {
    try {
      const valid = (await invokeCommand("check_game_installation", { gameId: id })) === true;
      if (alive(id)) {
        // While this game's folder is being rewritten its files are missing by design.
        const rewriting = trackerRef.current !== null && runningDownloadOf(trackerRef.current.downloads, id) !== null;
        const settled = !state.current.starting && !rewriting;
        update({ installationValid: valid, ...(settled ? { filesMissing: !valid } : {}) });
        latest.current.onGameInstalled?.(id, valid);
      }
      return valid;
    } catch (error) {
      if (alive(id)) update({ installationValid: false });
      console.error(LOG_CHECK_FAILED, error);
      return false;
    }
  };

  /** Reads the record; one with an executable is checked too. */
  const loadInstallation = async (id: string): Promise<{ checked: boolean; valid: boolean }> => {
    try {
      const record = readInstallation(await invokeCommand("get_game_installation", { gameId: id }));
      if (!alive(id)) return { checked: false, valid: false };
      update({ installation: record });
      if (record && record.executable_path !== "") return { checked: true, valid: await checkInstallation(id) };
      update({ installationValid: false });
      return { checked: false, valid: false };
    } catch (error) {
      if (alive(id)) update({ installation: null, installationValid: false });
      console.error(LOG_RECORD_FAILED, error);
      return { checked: false, valid: false };
    }
  };

  const openForGame = async (id: string) => {
    try {
      const dir = await invokeCommand("get_install_directory", { gameId: id });
      if (!alive(id)) return;
      if (typeof dir === "string" && dir.trim() !== "") {
        update({ installDir: dir });
        const fallback = await invokeCommand("get_default_install_dir", {});
        if (!alive(id)) return;
        update({ defaultLocationMode: dir === fallback });
      }
      const loaded = await loadInstallation(id);
      const valid = loaded.checked ? loaded.valid : await checkInstallation(id);
      if (!valid && alive(id)) {
        console.log(logNeedsRedownload(id));
        await loadInstallation(id);
      }
    } catch (error) {
      console.error(LOG_INFO_FAILED, error);
    }
  };

  const initialLoad = async (id: string) => {
    const seq = ++loadSeq.current;
    const fresh = () => alive(id) && loadSeq.current === seq;
    update({ loading: true, selectedBuild: 0, pageError: null });
    const languages = languagesOf(latest.current.game);
    let lastError: unknown;
    const tries = [
      ...(languages.includes("en") ? ["en"] : []),
      ...(languages.length > 0 && languages[0] !== "en" ? [languages[0]] : []),
    ];
    for (const language of tries) {
      const result = await store.get(id, language);
      if (!fresh()) return;
      if (result.ok) {
        if (language === "en") console.log(logLoadedEnglish(id));
        update({ manifest: result.manifest, language, loading: false });
        return;
      }
      lastError = result.error;
    }
    update({ pageError: manifestErrorText(id, lastError), loading: false });
  };

  const chooseLanguage = async (language: string) => {
    const id = current.current;
    if (language === state.current.language) return;
    const seq = ++loadSeq.current;
    const fresh = () => alive(id) && loadSeq.current === seq;
    update({ language, selectedBuild: 0, pageError: null, loading: true });
    const result = await store.get(id, language);
    if (!fresh()) return;
    if (result.ok) return update({ manifest: result.manifest, loading: false });
    let lastError = result.error;
    if (language !== "en" && languagesOf(latest.current.game).includes("en")) {
      const english = await store.get(id, "en");
      if (!fresh()) return;
      if (english.ok) {
        console.log(logLoadedEnglish(id));
        return update({ manifest: english.manifest, pageError: englishFallback(languageName(language)), loading: false });
      }
      lastError = english.error;
    }
    update({ pageError: manifestErrorText(id, lastError), loading: false });
  };

  // The page opens for a game: everything again for a new id, the record for a fresh entry.
  const opened = useRef<{ id: string; game: GameEntry } | null>(null);
  useEffect(() => {
    const before = opened.current;
    opened.current = { id: gameId, game };
    if (before && before.id === gameId) {
      if (before.game !== game) void loadInstallation(gameId);
      return;
    }
    current.current = gameId;
    started.current.clear();
    if (before) update(initialState(gameId));
    void openForGame(gameId);
    void initialLoad(gameId);
    // The handlers read the latest game and state through refs.
  }, [game, gameId]);

  const install = async (platform: string, fullUrl: unknown) => {
    const id = current.current;
    const s = state.current;
    if (!s.installDir) return update({ pageError: INSTALL_DIR_ERROR });
    const build = s.manifest.builds[s.selectedBuild];
    if (!build) return update({ pageError: NO_BUILD_SELECTED });
    const version = textOf(build.version) ?? "";
    const record = s.installation;
    const replacing = record !== null && record.version !== "" && record.version !== version;
    // The old install is not marked uninstalled here: download_game does that itself once it
    // clears the folder, and a refused download leaves the installed version playable.
    if (replacing) console.log(logReplacing(record.version, version));
    update({ starting: true });
    try {
      const downloadId = await invokeCommand("download_game", {
        gameId: id,
        url: fullUrl,
        installDir: s.installDir,
        platform,
        version,
        gameName: textOf(s.manifest.game) || id,
      });
      console.log(logStarted(id, String(downloadId)));
      if (typeof downloadId === "string") started.current.add(downloadId);
      if (!alive(id)) return;
      update({
        pageError: null,
        filesMissing: false,
        starting: false,
        ...(state.current.selectedBuild !== 0 && !replacing ? { selectedBuild: 0 } : {}),
      });
      // A full build's folder is cleared before the command answers; show the record as it now is.
      await loadInstallation(id);
    } catch (error) {
      console.error(LOG_START_FAILED, error);
      if (alive(id)) update({ pageError: startDownloadFailed(shownError(error)), starting: false });
    }
  };

  const onDownloadComplete = (_id: string, downloadGameId: string) => {
    // Until the check below, the record still describes the folder as the download found it.
    if (downloadGameId === current.current) update({ filesMissing: false });
    timers.current.push(
      setTimeout(async () => {
        const id = current.current;
        await loadInstallation(id);
        const valid = await checkInstallation(id);
        console.log(logStatusAfterDownload(valid));
      }, RECHECK_AFTER_COMPLETE_MS),
    );
  };

  /** A download of this game that ended without success may have left the old install changed. */
  const onDownloadEnded = async (downloadId: string, downloadGameId?: string) => {
    const id = current.current;
    if (!started.current.has(downloadId) && downloadGameId !== id) return;
    const loaded = await loadInstallation(id);
    if (!loaded.checked && alive(id)) await checkInstallation(id);
  };

  const { tracker, downloads } = useDownloadTracker({
    onDownloadComplete,
    onDownloadCancelled: (id) => void onDownloadEnded(id),
    onDownloadError: (id, progress) => void onDownloadEnded(id, progress.game_id),
  });
  trackerRef.current = tracker;

  const launch = async () => {
    const id = current.current;
    update({ launching: true, actionError: null });
    try {
      if (!(await checkInstallation(id))) throw new Error(notInstalledError(id));
      const args = resolveLaunchArgs(latest.current.game);
      await invokeCommand("launch_game", { gameId: id, args: args.length > 0 ? args : null });
    } catch (error) {
      console.error(LOG_LAUNCH_FAILED, error);
      if (alive(id)) update({ actionError: error instanceof Error ? String(error) : shownError(error) });
      await loadInstallation(id);
    } finally {
      if (alive(id)) update({ launching: false });
    }
  };

  const uninstall = async () => {
    const id = current.current;
    const name = nonEmptyText(latest.current.game.name) ?? id;
    if (!window.confirm(uninstallPrompt(name))) return;
    try {
      await invokeCommand("update_game_installation", { gameId: id, version: "", relativeExecutablePath: "" });
      if (!alive(id)) return;
      update({ installation: null, installationValid: false, actionError: null });
      latest.current.onGameInstalled?.(id, false);
    } catch (error) {
      console.error(LOG_UNINSTALL_FAILED, error);
      if (alive(id)) update({ actionError: uninstallFailed(shownError(error)) });
    }
  };

  const chooseDirectory = async (platform: string, confirm: boolean) => {
    const id = current.current;
    const s = state.current;
    try {
      let dir = confirm ? s.installDir : null;
      if (!dir) {
        const options = Object.freeze({
          directory: true,
          multiple: false,
          title: pickerTitle(textOf(s.manifest.game) || id),
          ...(s.installDir ? { defaultPath: s.installDir } : {}),
        });
        const answer = await invokeCommand("plugin:dialog|open", { options });
        dir = typeof answer === "string" && answer !== "" ? answer : null;
        if (!dir) return;
      }
      if (!alive(id)) return;
      update({ installDir: dir, defaultLocationMode: false });
      await invokeCommand("save_install_directory", { gameId: id, installDir: dir, platform });
      console.log(logDirectorySet(id, dir));
    } catch (error) {
      console.error(LOG_DIRECTORY_FAILED, error);
      if (alive(id)) update({ pageError: setDirectoryFailed(shownError(error)) });
    }
  };

  const selectBuild = (index: number) => update({ selectedBuild: index });

  return {
    gameId,
    state: state.current,
    chooseLanguage,
    selectBuild,
    install,
    launch,
    uninstall,
    chooseDirectory,
    /** This game's download under way, as this page's tracker last heard of it. */
    runningDownload: runningDownloadOf(downloads, gameId),
  };
}

export type GamePageModel = ReturnType<typeof useGamePage>;
