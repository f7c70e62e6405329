import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GamePage } from "../src/gamepage/GamePage";
import { ManifestStore } from "../src/gamepage/gameManifest";
import type { GameEntry } from "../src/runtime/manifest";
import { emit, progress } from "./downloadEvents";
import { FakeBridge, removeBridge, type Handler } from "./fakeBridge";

const brenvik: GameEntry = { gameId: "brenvik", name: "Brenvik", supportedLanguages: ["en", "ko"] };

const build = (version: string, released: string, extra: object = {}) => ({
  version,
  released,
  releaseNotesUrl: `https://notes.example/${version}`,
  platforms: { linux: { fullUrl: `http://127.0.0.1:9/brenvik-${version}.zip`, executable: "run.sh" } },
  ...extra,
});
const twoBuilds = JSON.stringify({
  game: "Brenvik Game",
  builds: [build("1.0.0", "2024-01-01T00:00:00Z"), build("1.1.0", "2024-06-01T00:00:00Z")],
});
const record = (version: string, exe = "/games/brenvik/run.sh") => ({
  game_id: "brenvik",
  version,
  install_dir: "/games",
  executable_path: exe,
  platform: "linux",
});

let bridge: FakeBridge;
const installed = vi.fn();

function open(handlers: Record<string, Handler> = {}, game: GameEntry = brenvik) {
  bridge = new FakeBridge({
    "plugin:event|listen": () => 1,
    "plugin:event|unlisten": () => null,
    get_install_directory: () => "/games",
    get_default_install_dir: () => "/home/p/Games/Tellvoxia",
    get_game_installation: () => null,
    check_game_installation: () => false,
    read_game_manifest: () => twoBuilds,
    ...handlers,
  }).install();
  return render(<GamePage game={game} onGameInstalled={installed} />);
}

const called = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

beforeEach(() => {
  vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  installed.mockReset();
});
afterEach(removeBridge);

describe("manifest load", () => {
  const fail = (code: string) => () => {
    throw code;
  };
  it.each<[string, GameEntry, Handler, string[], string]>([
    ["English first", { gameId: "brenvik", supportedLanguages: ["fr", "en"] }, () => twoBuilds, ["en"], "Latest Version"],
    ["the first language when English fails", { gameId: "brenvik", supportedLanguages: ["fr", "en"] }, ({ language }) => (language === "fr" ? twoBuilds : fail("missing")()), ["en", "fr"], "Latest Version"],
    ["no languages: no request", { gameId: "brenvik", supportedLanguages: [] }, () => twoBuilds, [], "No manifest files found for brenvik."],
    ["no languages for a product", { gameId: "quillmere-prod" }, () => twoBuilds, [], "Quillmere Pellucine could not load this game. Please try again."],
    ["a product's code becomes a sentence", { gameId: "quillmere-prod", supportedLanguages: ["en"] }, fail("noEntitlement"), ["en"], "This Quillmere Pellucine account does not have access to this game."],
    ["another game's error as it comes", { gameId: "brenvik", supportedLanguages: ["en"] }, fail("Could not find a valid game manifest for 'brenvik' (language: en)"), ["en"], "Could not find a valid game manifest for 'brenvik' (language: en)"],
  ])("%s", async (_, game, read, languages, text) => {
    open({ read_game_manifest: read }, game);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(called("read_game_manifest").map((a) => a.language)).toEqual(languages);
    if (text !== "Latest Version") expect(screen.getByText("Couldn't load game information")).toBeTruthy();
  });

  it("falls back to English for a missing language and keeps the choice marked", async () => {
    open({ read_game_manifest: ({ language }) => (language === "en" ? twoBuilds : Promise.reject("missing")) });
    await screen.findByText("Latest Version");
    click("ko");
    expect(
      await screen.findByText("The manifest file for Korean is not available. Showing content in English instead."),
    ).toBeTruthy();
    expect(screen.getByRole("button", { name: "ko" }).getAttribute("aria-pressed")).toBe("true");
    expect(called("read_game_manifest").map((a) => a.language)).toEqual(["en", "ko"]);
  });

  it("renders a manifest missing optional fields with the defaults", async () => {
    open({ read_game_manifest: () => JSON.stringify({ builds: [{}] }) });
    expect(await screen.findByText("N/A")).toBeTruthy();
    expect(screen.getByText("Released: Unknown")).toBeTruthy();
    expect(screen.getByText("No platform information available")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Brenvik" })).toBeTruthy();
  });

  it("shows nothing under Installation when the build lacks this machine's platform", async () => {
    open({ read_game_manifest: () => JSON.stringify({ builds: [build("1.0.0", "2024-01-01T00:00:00Z", { platforms: { windows: {} } })] }) });
    await screen.findByText("Installation");
    expect(screen.queryByRole("button", { name: /Install/ })).toBeNull();
    expect(screen.queryByText("No platform information available")).toBeNull();
  });
});

describe("ManifestStore", () => {
  it("shares one native call among concurrent callers and keeps only successes", async () => {
    let answers = [Promise.reject<string>("offline"), Promise.resolve(twoBuilds)];
    answers[0].catch(() => {});
    const read = vi.fn(() => answers.shift()!);
    const store = new ManifestStore(read);
    const [a, b] = await Promise.all([store.get("quillmere-prod", "en"), store.get("quillmere-prod", "en")]);
    expect([a.ok, b.ok, read.mock.calls.length]).toEqual([false, false, 1]);
    const again = await store.get("quillmere-prod", "en");
    const cached = await store.get("quillmere-prod", "en");
    expect([again.ok, cached.ok, read.mock.calls.length]).toEqual([true, true, 2]);
    answers = [];
  });
});

describe("platform card", () => {
  it("offers the newest build over an installed older one, and Play for the installed one", async () => {
    open({ get_game_installation: () => record("1.0.0"), check_game_installation: () => true });
    expect(await screen.findByRole("button", { name: "Install Latest Version" })).toBeTruthy();
    expect(screen.getByText("Will replace v1.0.0")).toBeTruthy();
    expect(screen.getByText("Current (1.0.0)")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Version" }), { target: { value: "1" } });
    expect(screen.getByRole("button", { name: "Play Brenvik" })).toBeTruthy();
    expect(screen.getByText("Installed · v1.0.0")).toBeTruthy();
    expect(installed).toHaveBeenCalledWith("brenvik", true);
  });

  it.each<[string, object, boolean, string | null]>([
    ["nothing installed", {}, false, null],
    ["an invalid install", record("1.1.0", ""), false, "Files missing. Please reinstall."],
    ["the same version valid", record("1.1.0"), true, null],
  ])("%s", async (_, rec, valid, note) => {
    open({ get_game_installation: () => (Object.keys(rec).length ? rec : null), check_game_installation: () => valid });
    await screen.findByText("Latest Version");
    await act(async () => {});
    if (note) expect(screen.getByText(note)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Play Brenvik" }) !== null).toBe(valid);
  });

  it("lists the older builds with their short dates, and links only to http(s) notes", async () => {
    const notes = JSON.stringify({
      builds: [build("2.0.0", "2024-06-01T12:00:00Z", { releaseNotesUrl: "javascript:alert(1)" }), build("build_0123abcdef99", "2024-02-10T12:00:00Z")],
    });
    open({ read_game_manifest: () => notes });
    const select = await screen.findByRole("combobox", { name: "Version" });
    expect([...select.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Latest (2.0.0)", "vbuild-0123abc - Feb 10, 2024"]);
    expect(screen.queryByRole("link", { name: "View Release Notes" })).toBeNull();
    expect(screen.getByText("View Release Notes").getAttribute("aria-disabled")).toBe("true");
    fireEvent.change(select, { target: { value: "1" } });
    const link = screen.getByRole("link", { name: "View Release Notes" });
    expect([link.getAttribute("href"), link.getAttribute("target")]).toEqual(["https://notes.example/build_0123abcdef99", "_blank"]);
  });
});

describe("install", () => {
  it("replaces 1.0.0 with 1.1.0 without marking the old install first, then rereads the record", async () => {
    open({ get_game_installation: () => record("1.0.0"), check_game_installation: () => true, download_game: () => "d-1" });
    await screen.findByText("Will replace v1.0.0");
    const reads = called("get_game_installation").length;
    click("Install Latest Version");
    await vi.waitFor(() => expect(called("download_game")).toHaveLength(1));
    expect(called("download_game")[0]).toEqual({
      gameId: "brenvik",
      url: "http://127.0.0.1:9/brenvik-1.1.0.zip",
      installDir: "/games",
      platform: "linux",
      version: "1.1.0",
      gameName: "Brenvik Game",
    });
    expect(called("mark_game_as_uninstalled")).toEqual([]);
    await vi.waitFor(() => expect(called("get_game_installation")).toHaveLength(reads + 1));
  });

  it("a refused download says so and leaves the installed version playable", async () => {
    open({
      get_game_installation: () => record("1.0.0"),
      check_game_installation: () => true,
      download_game: () => {
        throw "Error: This Quillmere Pellucine account does not have access to this game.";
      },
    });
    await screen.findByRole("button", { name: "Install Latest Version" });
    click("Install Latest Version");
    expect(
      await screen.findByText("Failed to start download: This Quillmere Pellucine account does not have access to this game."),
    ).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Version" }), { target: { value: "1" } });
    expect(screen.getByRole("button", { name: "Play Brenvik" })).toBeTruthy();
  });

  it("starting an older build with no record returns the selector to the newest", async () => {
    open({ download_game: () => "d-2" });
    const select = await screen.findByRole("combobox", { name: "Version" });
    fireEvent.change(select, { target: { value: "1" } });
    click("Install Game");
    await vi.waitFor(() => expect((select as HTMLSelectElement).value).toBe("0"));
    expect(called("download_game")[0].version).toBe("1.0.0");
  });

  it("without an install directory it stops with the page's error", async () => {
    open({ get_install_directory: () => "  " });
    await screen.findByRole("button", { name: "Install Game" });
    click("Install Game");
    expect(await screen.findByText("Installation directory error. Please refresh the page.")).toBeTruthy();
    expect(called("download_game")).toEqual([]);
  });

  it("a failed or cancelled download of this game rereads the record", async () => {
    open({ download_game: () => "d-3" });
    await screen.findByRole("button", { name: "Install Game" });
    click("Install Game");
    await vi.waitFor(() => expect(called("download_game")).toHaveLength(1));
    const before = called("get_game_installation").length;
    emit(bridge, progress("d-3", "downloading"));
    emit(bridge, progress("d-3", "error: Failed to extract zip: bad"));
    await vi.waitFor(() => expect(called("get_game_installation").length).toBeGreaterThan(before));
  });
});

describe("while this game downloads", () => {
  const installButton = () => document.querySelector<HTMLButtonElement>(".install-button")!;
  const panelRows = () => document.querySelectorAll(".downloads-panel .download-row").length;

  // What was installed, what the button offered before, and how to get there.
  it.each<[string, Record<string, Handler>, string, boolean]>([
    ["nothing installed", {}, "Install Game", false],
    ["an older version installed", { get_game_installation: () => record("1.0.0"), check_game_installation: () => true }, "Install Latest Version", false],
    ["another version selected", { get_game_installation: () => record("1.1.0"), check_game_installation: () => true }, "Install v1.0.0", true],
  ])("%s: the button is disabled and says what is happening", async (_, handlers, label, older) => {
    open(handlers);
    const select = await screen.findByRole("combobox", { name: "Version" });
    if (older) fireEvent.change(select, { target: { value: "1" } });
    expect(await screen.findByRole("button", { name: label })).toBeTruthy();
    emit(bridge, progress("d-1", "downloading", { percentage: 41.6 }));
    expect([installButton().textContent, installButton().disabled]).toEqual(["Downloading… 42%", true]);
    expect(document.querySelector(".install-note")).toBeNull();
    fireEvent.click(installButton());
    emit(bridge, progress("d-1", "extracting", { percentage: null, game_name: "", version: "" }));
    expect(installButton().textContent).toBe("Downloading… 42%"); // inside the 250 ms throttle
    expect(called("download_game")).toEqual([]);
  });

  it("is disabled from the click on; another download of a game elsewhere does not count", async () => {
    let answer: (id: string) => void = () => {};
    open({ download_game: () => new Promise((resolve) => (answer = resolve)) });
    await screen.findByRole("button", { name: "Install Game" });
    emit(bridge, progress("d-0", "downloading", { game_id: "tovrane", game_name: "Tovrane" }));
    click("Install Game");
    expect([installButton().textContent, installButton().disabled]).toEqual(["Downloading…", true]);
    fireEvent.click(installButton());
    emit(bridge, progress("d-1", "downloading", { percentage: 3 }));
    await act(async () => answer("d-1"));
    expect([installButton().textContent, installButton().disabled]).toEqual(["Downloading… 3%", true]);
    expect(called("download_game")).toHaveLength(1);
  });

  it("a refused second download shows the refusal and no second row", async () => {
    const refusal = "Brenvik is already being installed into /games/brenvik. Wait for that download to finish.";
    open({ download_game: () => Promise.reject(refusal) });
    await screen.findByRole("button", { name: "Install Game" });
    click("Install Game");
    expect(await screen.findByText(`Failed to start download: ${refusal}`)).toBeTruthy();
    expect(panelRows()).toBe(0);
    expect(installButton().disabled).toBe(false);
  });
});

describe("Files missing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
  const missingShown = () => screen.queryByText("Files missing. Please reinstall.") !== null;

  it("shows only once a check has found the files missing, never between the record and its check", async () => {
    let answer: (valid: boolean) => void = () => {};
    open({ get_game_installation: () => record("1.1.0"), check_game_installation: () => new Promise((resolve) => (answer = resolve)) });
    await flush();
    expect(screen.getByText("Current (1.1.0)")).toBeTruthy();
    expect(missingShown()).toBe(false);
    await act(async () => answer(false));
    await flush();
    expect(missingShown()).toBe(true);
  });

  it("does not show while a newer version replaces an older one, nor before the check after it", async () => {
    let installedNow = record("1.0.0");
    open({
      get_game_installation: () => installedNow,
      check_game_installation: () => installedNow.executable_path !== "",
      download_game: () => {
        installedNow = record("1.0.0", ""); // the full build's folder is cleared first
        return "d-1";
      },
    });
    await flush();
    click("Install Latest Version");
    emit(bridge, progress("d-1", "downloading", { version: "1.1.0" }));
    await flush();
    expect(missingShown()).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(300));
    emit(bridge, progress("d-1", "extracting", { game_name: "", version: "" }));
    installedNow = record("1.1.0");
    emit(bridge, progress("d-1", "completed", { percentage: 100 }));
    await flush();
    expect(missingShown()).toBe(false);
    expect(screen.queryByRole("button", { name: "Install Latest Version" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByRole("button", { name: "Play Brenvik" })).toBeTruthy();
    expect(missingShown()).toBe(false);
  });

  it("a cancelled replacement that left the folder empty is found missing", async () => {
    let installedNow = record("1.0.0");
    open({
      get_game_installation: () => installedNow,
      check_game_installation: () => installedNow.executable_path !== "",
      download_game: () => {
        installedNow = record("1.0.0", "");
        return "d-1";
      },
    });
    await flush();
    click("Install Latest Version");
    emit(bridge, progress("d-1", "downloading"));
    await flush();
    emit(bridge, progress("d-1", "cancelled"));
    await flush();
    expect(missingShown()).toBe(true);
  });
});

describe("after a completed download", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

  // A page opened while a patch was being applied sees only the end of that download.
  it.each([
    ["after its progress", true],
    ["of a download begun before the page opened", false],
  ])("waits 1000 ms, then reads and checks the installation again: %s", async (_, seenBefore) => {
    open({ get_game_installation: () => record("1.1.0"), check_game_installation: () => true });
    await flush();
    const reads = called("get_game_installation").length;
    if (seenBefore) emit(bridge, progress("d-9", "downloading"));
    emit(bridge, progress("d-9", "completed", { percentage: 100 }));
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(called("get_game_installation")).toHaveLength(reads);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(called("get_game_installation")).toHaveLength(reads + 1);
    expect(console.log).toHaveBeenCalledWith("Installation status after download: Valid");
  });
});

describe("launch", () => {
  it.each<[string, boolean, Handler, string]>([
    ["the page's own error when the check fails", false, () => null, "Error: Game brenvik needs to be installed first. Please download it again."],
    ["a native error as it comes", true, () => Promise.reject("Error: Executable not found: The path '/games/brenvik/run.sh' doesn't exist or cannot be accessed."), "Executable not found: The path '/games/brenvik/run.sh' doesn't exist or cannot be accessed."],
  ])("%s", async (_, stillValid, launch, text) => {
    let valid = true;
    open({
      get_game_installation: () => record("1.1.0"),
      check_game_installation: () => valid,
      launch_game: launch,
    });
    await screen.findByRole("button", { name: "Play Brenvik" });
    valid = stillValid;
    click("Play Brenvik");
    expect(await screen.findByText(text)).toBeTruthy();
    expect(called("launch_game")).toHaveLength(stillValid ? 1 : 0);
  });

  it("sends the game's launch arguments, or null for none, and reads Launching… meanwhile", async () => {
    let finish: (v: null) => void = () => {};
    open(
      {
        get_game_installation: () => record("1.1.0"),
        check_game_installation: () => true,
        launch_game: () => new Promise((resolve) => (finish = resolve)),
      },
      { ...brenvik, launch: { args: [] }, launchArgs: ["--ignored"] },
    );
    await screen.findByRole("button", { name: "Play Brenvik" });
    click("Play Brenvik");
    const busy = await screen.findByRole("button", { name: "Launching…" });
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    expect(called("launch_game")).toEqual([{ gameId: "brenvik", args: null }]);
    await act(async () => finish(null));
    expect(await screen.findByRole("button", { name: "Play Brenvik" })).toBeTruthy();
  });
});

describe("uninstall", () => {
  const playable = { get_game_installation: () => record("1.1.0"), check_game_installation: () => true };

  it("asks first; declined does nothing", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    open(playable);
    await screen.findByRole("button", { name: "Uninstall" });
    click("Uninstall");
    expect(confirm).toHaveBeenCalledWith("Uninstall Brenvik?");
    expect(called("update_game_installation")).toEqual([]);
  });

  it("clears the record and tells the shell", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    open({ ...playable, update_game_installation: () => record("", "/games/brenvik/") });
    await screen.findByRole("button", { name: "Uninstall" });
    click("Uninstall");
    expect(await screen.findByRole("button", { name: "Install Game" })).toBeTruthy();
    expect(called("update_game_installation")).toEqual([{ gameId: "brenvik", version: "", relativeExecutablePath: "" }]);
    expect(installed).toHaveBeenLastCalledWith("brenvik", false);
  });

  it("shows a failure where it happened", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    open({ ...playable, update_game_installation: () => Promise.reject("Failed to save updated installation info: disk full") });
    await screen.findByRole("button", { name: "Uninstall" });
    click("Uninstall");
    expect(await screen.findByText("Uninstall failed: Failed to save updated installation info: disk full")).toBeTruthy();
  });
});

describe("install directory", () => {
  const atDefault = { get_install_directory: () => "/home/p/Games/Tellvoxia", save_install_directory: () => null };

  it("confirms the default location without a picker", async () => {
    open(atDefault);
    expect(await screen.findByText("/home/p/Games/Tellvoxia/brenvik")).toBeTruthy();
    click("Confirm");
    await vi.waitFor(() =>
      expect(called("save_install_directory")).toEqual([{ gameId: "brenvik", installDir: "/home/p/Games/Tellvoxia", platform: "linux" }]),
    );
    expect(await screen.findByRole("button", { name: "Change Install Location" })).toBeTruthy();
    expect(called("plugin:dialog|open")).toEqual([]);
  });

  it.each<[string, Handler, Handler, string | null, string]>([
    ["a chosen folder is saved and shown", () => "/mnt/games", () => null, "/mnt/games", "/mnt/games/brenvik"],
    ["a closed picker changes nothing", () => null, () => null, null, "/home/p/Games/Tellvoxia/brenvik"],
    ["a failed save says so and keeps the folder shown", () => "/mnt/games", () => Promise.reject("Failed to save installation directory: read-only"), "/mnt/games", "Failed to set installation directory: Failed to save installation directory: read-only"],
  ])("%s", async (_, pick, save, saved, text) => {
    open({ ...atDefault, "plugin:dialog|open": pick, save_install_directory: save });
    await screen.findByRole("button", { name: "Choose Custom" });
    click("Choose Custom");
    expect(await screen.findByText(text)).toBeTruthy();
    expect(called("plugin:dialog|open")).toEqual([
      {
        options: { directory: true, multiple: false, title: "Select installation directory for Brenvik Game", defaultPath: "/home/p/Games/Tellvoxia" },
      },
    ]);
    expect(called("save_install_directory").map((a) => a.installDir)).toEqual(saved ? [saved] : []);
  });
});

describe("game changes in one page", () => {
  it("drops the previous game's state and reads the new game's manifest", async () => {
    const { rerender } = open({ get_game_installation: ({ gameId }) => (gameId === "brenvik" ? record("1.1.0") : null), check_game_installation: () => true });
    await screen.findByRole("button", { name: "Play Brenvik" });
    rerender(<GamePage game={{ gameId: "tovrane", name: "Tovrane", supportedLanguages: ["en"] }} />);
    expect(await screen.findByRole("button", { name: "Install Game" })).toBeTruthy();
    expect(within(screen.getByRole("tabpanel")).getByRole("heading", { name: "Tovrane" })).toBeTruthy();
    expect(called("read_game_manifest").map((a) => a.gameId)).toEqual(["brenvik", "tovrane"]);
  });
});
