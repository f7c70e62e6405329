import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { byteText, formatBytes, statusText } from "../src/updater/format";
import * as t from "../src/updater/texts";
import { UpdaterWidget } from "../src/updater/UpdaterWidget";
import { RETRY_FAILED_VERSION_AFTER_MS, forgetUpdateFailures } from "../src/updater/updateFlow";
import type { UpdatePhase } from "../src/updater/phase";
import { FakeBridge, removeBridge } from "./fakeBridge";

describe("formatBytes", () => {
  it.each<[number, string]>([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [0.5, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [102400, "100 KB"],
    [1048576, "1.0 MB"],
    [1024 ** 3 * 1.5, "1.5 GB"],
    [1024 ** 4, "1024 GB"],
  ])("%s bytes read %s", (n, want) => {
    expect(formatBytes(n)).toBe(want);
  });
});

describe("progress texts", () => {
  it.each<[UpdatePhase, number | null, number, number | null, string]>([
    ["downloading", null, 0, null, "Starting download…"],
    ["downloading", null, 1536, null, "1.5 KB downloaded"],
    ["downloading", 49.9, 1022, 2048, "49% · 1022 B of 2.0 KB"],
    ["downloading", 100, 4096, 2048, "100% · 2.0 KB of 2.0 KB"],
    ["verifying", null, 1536, null, "Working…"],
    ["verifying", 100, 2048, 2048, "100%"],
    ["restarting", 100, 2048, 2048, "100%"],
  ])("statusText(%s, %s, %s, %s) is %s", (phase, progress, downloaded, total, want) => {
    expect(statusText(phase, progress, downloaded, total)).toBe(want);
  });

  it("shows the total only once it is known", () => {
    expect(byteText(0, 100)).toBe("0 B of 100 B");
  });
});

const UPDATE = { rid: 7, currentVersion: "0.0.62", version: "0.0.63", date: null, body: "Notes", rawJson: {} };
const BYTES_RID = 8;

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The shell side of one launcher: answers from the test, a download whose channel the test drives.
class Launcher {
  readonly bridge = new FakeBridge();
  update: typeof UPDATE | null = null;
  download = deferred<number>();
  channel = 0;
  private sent = 0;
  install: () => unknown = () => null;
  restart: () => unknown = () => null;

  constructor() {
    this.bridge
      .on("plugin:app|version", () => "0.0.62")
      .on("plugin:updater|check", () => this.update)
      .on("plugin:updater|download", (args) => {
        this.channel = Number(String(args.onEvent).replace("__CHANNEL__:", ""));
        this.sent = 0;
        return this.download.promise;
      })
      .on("plugin:updater|install", () => this.install())
      .on("plugin:process|restart", () => this.restart())
      .on("plugin:resources|close", () => null)
      .on("clean_bundle_for_update", () => null)
      .install();
  }

  send(message: unknown): void {
    this.bridge.deliver(this.channel, { index: this.sent++, message });
  }

  commands(name: string): Record<string, unknown>[] {
    return this.bridge.calls.filter((c) => c.command === name).map((c) => c.args);
  }

  order(): string[] {
    return this.bridge.calls.map((c) => c.command).filter((c) => c !== "plugin:app|version");
  }
}

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });
}

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}

let launcher: Launcher;
let debug: string[];
let consoleLines: string[];

function mount() {
  return render(<UpdaterWidget addDebug={(line) => debug.push(line)} themeClassName="shell theme-quillmere" />);
}

function dialog(): HTMLElement | null {
  return document.querySelector("[role=dialog]");
}

// The start-up check finds UPDATE and its download begins.
async function mountWithUpdate() {
  launcher.update = UPDATE;
  const view = mount();
  await settle();
  return view;
}

// The update downloaded and verified, the dialog offering Okay.
async function mountReady(): Promise<void> {
  await mountWithUpdate();
  launcher.download.resolve(BYTES_RID);
  await settle();
}

async function clickOkay(): Promise<void> {
  fireEvent.click(screen.getByText(t.OKAY));
  await settle();
}

beforeEach(() => {
  forgetUpdateFailures();
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  launcher = new Launcher();
  debug = [];
  consoleLines = [];
  vi.spyOn(console, "log").mockImplementation((line: unknown) => void consoleLines.push(String(line)));
});

afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe("when checks run", () => {
  it("a startup check adds two debug lines; an interval check that finds nothing adds none", async () => {
    mount();
    expect(screen.getByText(t.WIDGET_CHECKING)).toBeTruthy();
    await settle();
    expect(debug).toEqual([
      "[Updater] Checking for updates (startup); current version=0.0.62",
      "[Updater] No update available",
    ]);
    expect(screen.getByText("v0.0.62")).toBeTruthy();

    await advance(45000);
    expect(launcher.commands("plugin:updater|check")).toHaveLength(2);
    expect(debug).toHaveLength(2);
    expect(consoleLines).toEqual([
      "[Updater] Checking for updates (interval); current version=0.0.62",
      "[Updater] No update available",
    ]);
  });

  it("a focus 30 s after the last check starts none, one 45 s after does, a hidden page none", async () => {
    mount();
    await settle();
    const checks = () => launcher.commands("plugin:updater|check").length;

    vi.setSystemTime(1_000_000 + 30000);
    fireEvent.focus(window);
    await settle();
    expect(checks()).toBe(1);

    // The clock moves without the timer firing: only the focus can start this check.
    vi.setSystemTime(1_000_000 + 45000);
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    fireEvent(document, new Event("visibilitychange"));
    await settle();
    expect(checks()).toBe(1);
    hidden.mockReturnValue("visible");
    fireEvent(document, new Event("visibilitychange"));
    await settle();
    expect(checks()).toBe(2);
    expect(debug).toContain("[Updater] Checking for updates (focus); current version=0.0.62");
  });

  it("a feed that does not answer ends in idle and the next timer tries again", async () => {
    launcher.bridge.on("plugin:updater|check", () => {
      throw "The update feed could not be read: Timeout was reached";
    });
    mount();
    await settle();
    expect(debug.at(-1)).toBe("[Updater] Update check/download failed: The update feed could not be read: Timeout was reached");
    expect(dialog()).toBeNull();
    expect(screen.getByText("v0.0.62")).toBeTruthy();
    await advance(45000);
    expect(launcher.commands("plugin:updater|check")).toHaveLength(2);
  });

  it("a failure that repeats is logged once, until it changes or a check succeeds", async () => {
    let failure: string | null = "The update feed could not be read: Timeout was reached";
    launcher.bridge.on("plugin:updater|check", () => {
      if (failure === null) return null;
      throw failure;
    });
    const failures = () => [...debug, ...consoleLines].filter((line) => line.includes("failed"));
    mount();
    await settle();
    await advance(45000);
    await advance(45000);
    expect(failures()).toEqual(["[Updater] Update check/download failed: The update feed could not be read: Timeout was reached"]);

    failure = "The launcher in /usr/bin cannot update itself because that folder is not writable for you.";
    await advance(45000);
    await advance(45000);
    failure = null;
    await advance(45000);
    failure = "The launcher in /usr/bin cannot update itself because that folder is not writable for you.";
    await advance(45000);
    expect(launcher.commands("plugin:updater|check")).toHaveLength(7);
    expect(failures()).toEqual([
      "[Updater] Update check/download failed: The update feed could not be read: Timeout was reached",
      "[Updater] Update check/download failed: The launcher in /usr/bin cannot update itself because that folder is not writable for you.",
      "[Updater] Update check/download failed: The launcher in /usr/bin cannot update itself because that folder is not writable for you.",
    ]);
  });
});

describe("the update dialog", () => {
  it("a download of unknown size pulses, counts bytes, verifies, then offers Okay", async () => {
    await mountWithUpdate();
    expect(dialog()?.dataset.updatePhase).toBe("downloading");
    expect(screen.getByText("Downloading version 0.0.63…")).toBeTruthy();

    launcher.send({ event: "Started", data: {} });
    await settle();
    const bar = () => screen.getByRole("progressbar", { name: t.PROGRESS_LABEL });
    expect(bar().getAttribute("aria-valuetext")).toBe("Starting download…");
    expect(bar().hasAttribute("aria-valuenow")).toBe(false);
    expect(screen.getByText(t.WIDGET_DOWNLOADING)).toBeTruthy();

    launcher.send({ event: "Progress", data: { chunkLength: 1000 } });
    launcher.send({ event: "Progress", data: { chunkLength: 536 } });
    await settle();
    expect(bar().getAttribute("aria-valuetext")).toBe("1.5 KB downloaded");

    launcher.send({ event: "Finished" });
    await settle();
    expect(dialog()?.dataset.updatePhase).toBe("verifying");
    expect(screen.getByText(t.VERIFYING_TEXT)).toBeTruthy();
    expect(bar().getAttribute("aria-valuetext")).toBe("Working…");
    expect(launcher.commands("clean_bundle_for_update")).toHaveLength(0);

    launcher.download.resolve(BYTES_RID);
    await settle();
    expect(dialog()?.dataset.updatePhase).toBe("ready");
    expect(screen.getByText(t.READY_HEADING)).toBeTruthy();
    expect(screen.getByText(t.readyText("0.0.63", false))).toBeTruthy();
    expect(document.activeElement?.textContent).toBe(t.OKAY);
    expect(screen.getByText(t.WIDGET_READY)).toBeTruthy();
    // The manifests go only once the update has verified.
    expect(launcher.order()).toEqual(["plugin:updater|check", "plugin:updater|download", "clean_bundle_for_update"]);
    expect(debug.slice(1)).toEqual([
      "[Updater] Update available: 0.0.63",
      "[Updater] Download started, size=unknown",
      "[Updater] Download finished; verifying update signature",
      "[Updater] Update downloaded and verified; waiting for restart confirmation",
    ]);

    fireEvent.keyDown(document, { key: "Escape" });
    const lines = debug.length;
    await advance(45000);
    expect(dialog()?.dataset.updatePhase).toBe("ready");
    expect(launcher.commands("plugin:updater|check")).toHaveLength(1);
    expect(consoleLines.at(-1)).toBe("[Updater] Update check skipped (interval; phase=ready)");
    expect(debug).toHaveLength(lines);
    vi.setSystemTime(Date.now() + 45000);
    fireEvent.focus(window);
    await settle();
    expect(debug.at(-1)).toBe("[Updater] Update check skipped (focus; phase=ready)");
  });

  it("a known size shows the percent in the dialog and the header", async () => {
    await mountWithUpdate();
    launcher.send({ event: "Started", data: { contentLength: 2048 } });
    launcher.send({ event: "Progress", data: { chunkLength: 1024 } });
    await settle();
    const bar = screen.getByRole("progressbar", { name: t.PROGRESS_LABEL });
    expect(bar.getAttribute("aria-valuenow")).toBe("50");
    expect(bar.getAttribute("aria-valuetext")).toBe("50% · 1.0 KB of 2.0 KB");
    expect(screen.getByText("50%")).toBeTruthy();
    expect(debug).toContain("[Updater] Download started, size=2048");
  });

  it("a refused download closes the dialog, releases the update and keeps the manifests", async () => {
    await mountWithUpdate();
    launcher.download.reject("The update was refused: its signature did not verify (the file does not match its signature)");
    await settle();
    expect(dialog()).toBeNull();
    expect(screen.getByText("v0.0.62")).toBeTruthy();
    expect(launcher.commands("plugin:resources|close")).toEqual([{ rid: UPDATE.rid }]);
    expect(launcher.commands("clean_bundle_for_update")).toHaveLength(0);
    expect(debug.at(-1)).toBe(
      "[Updater] Update check/download failed: The update was refused: its signature did not verify (the file does not match its signature)",
    );
  });

  it("install succeeded but restart failed: the dialog says so and Okay only restarts", async () => {
    launcher.restart = () => {
      throw "Failed to restart the application: No such file or directory";
    };
    await mountReady();

    await clickOkay();
    expect(screen.getByRole("alert").textContent).toBe(t.RESTART_FAILED_AFTER_INSTALL);
    expect(screen.getByText(t.readyText("0.0.63", true))).toBeTruthy();
    expect(launcher.commands("plugin:updater|install")).toEqual([{ updateRid: UPDATE.rid, bytesRid: BYTES_RID }]);
    expect(launcher.commands("plugin:resources|close")).toEqual([{ rid: BYTES_RID }, { rid: UPDATE.rid }]);

    launcher.restart = () => null;
    await clickOkay();
    expect(launcher.commands("plugin:updater|install")).toHaveLength(1);
    expect(launcher.commands("plugin:process|restart")).toHaveLength(2);
    expect(dialog()?.dataset.updatePhase).toBe("restarting");
    expect(screen.getByText(t.HEADING_RESTARTING)).toBeTruthy();
    expect(debug.filter((line) => line.includes("Installing") || line.includes("Restarting") || line.includes("Failed"))).toEqual([
      "[Updater] Installing launcher update 0.0.63",
      "[Updater] Restarting launcher",
      "[Updater] Failed to install or restart launcher: Failed to restart the application: No such file or directory",
      "[Updater] Restarting launcher",
    ]);
  });

  it("a failed install keeps the update for the next Okay", async () => {
    launcher.install = () => {
      throw "The launcher in /usr/bin cannot update itself because that folder is not writable for you.";
    };
    await mountReady();
    await clickOkay();
    expect(screen.getByRole("alert").textContent).toBe(t.INSTALL_FAILED);
    launcher.install = () => null;
    await clickOkay();
    expect(launcher.commands("plugin:updater|install")).toHaveLength(2);
    expect(launcher.commands("plugin:process|restart")).toHaveLength(1);
  });

  it("a failed download is not fetched again for a while, so the dialog stays away", async () => {
    await mountWithUpdate();
    launcher.download.reject("The update download was stopped: fewer than 4096 bytes a second arrived for 30 s");
    await settle();
    expect(dialog()).toBeNull();

    launcher.download = deferred<number>();
    await advance(45000);
    expect(launcher.commands("plugin:updater|check")).toHaveLength(2);
    expect(launcher.commands("plugin:updater|download")).toHaveLength(1);
    expect(launcher.commands("plugin:resources|close")).toEqual([{ rid: UPDATE.rid }, { rid: UPDATE.rid }]);
    expect(dialog()).toBeNull();
    expect(screen.getByText("v0.0.62")).toBeTruthy();

    await advance(RETRY_FAILED_VERSION_AFTER_MS);
    expect(launcher.commands("plugin:updater|download")).toHaveLength(2);
    expect(dialog()?.dataset.updatePhase).toBe("downloading");
  });

  // Once installed, the next start runs the new version: it is never fetched again in this run.
  it.each<["install" | "restart", string, number]>([
    ["install", t.INSTALL_FAILED, RETRY_FAILED_VERSION_AFTER_MS],
    ["restart", t.RESTART_FAILED_AFTER_INSTALL, 2 * RETRY_FAILED_VERSION_AFTER_MS],
  ])("after a failed %s, Back to launcher closes the dialog and holds the version back", async (step, alert, quiet) => {
    launcher[step] = () => {
      throw "No space left on device";
    };
    await mountReady();
    expect(screen.queryByText(t.BACK_TO_LAUNCHER)).toBeNull();
    await clickOkay();
    expect(screen.getByRole("alert").textContent).toBe(alert);
    expect(document.activeElement?.textContent).toBe(t.OKAY);
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });  // wraps to the last stop
    expect(document.activeElement?.textContent).toBe(t.BACK_TO_LAUNCHER);

    fireEvent.click(screen.getByText(t.BACK_TO_LAUNCHER));
    await settle();
    expect(dialog()).toBeNull();
    expect(screen.getByText("v0.0.62")).toBeTruthy();
    expect(launcher.commands("plugin:resources|close")).toEqual([{ rid: BYTES_RID }, { rid: UPDATE.rid }]);
    expect(debug.at(-1)).toBe("[Updater] Update 0.0.63 postponed; back to the launcher");

    launcher.download = deferred<number>();
    await advance(quiet - 1000);
    expect(launcher.commands("plugin:updater|download")).toHaveLength(1);
    expect(dialog()).toBeNull();
  });

  it("a widget that leaves the page lets its update go and ignores late answers", async () => {
    const view = await mountWithUpdate();
    view.unmount();
    await settle();
    expect(launcher.commands("plugin:resources|close")).toEqual([{ rid: UPDATE.rid }]);
    launcher.download.resolve(BYTES_RID);
    await settle();
    expect(launcher.commands("plugin:resources|close")).toEqual([{ rid: UPDATE.rid }, { rid: BYTES_RID }]);
    expect(launcher.commands("clean_bundle_for_update")).toHaveLength(0);
    await advance(45000);
    expect(launcher.commands("plugin:updater|check")).toHaveLength(1);
    expect(dialog()).toBeNull();
  });
});
