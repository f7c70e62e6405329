import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DownloadsPanel } from "../src/downloads/DownloadsPanel";
import { emit, progress } from "./downloadEvents";
import { FakeBridge, removeBridge } from "./fakeBridge";

let now = 1_700_000_000_000;
let bridge: FakeBridge;

async function mount(props: Parameters<typeof DownloadsPanel>[0] = {}) {
  bridge = new FakeBridge({ "plugin:event|listen": () => 1, cancel_download: () => null }).install();
  render(<DownloadsPanel now={() => now} {...props} />);
  await vi.waitFor(() => expect(bridge.calls).toHaveLength(1));
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-download-id="${id}"]`);

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(removeBridge);

describe("DownloadsPanel rows", () => {
  // Event, then the texts its row shows and whether it has a bar.
  it.each<[string, Parameters<typeof progress>[2] & { status: string }, string[], string | null]>([
    ["downloading", { status: "downloading", percentage: 41.6 }, ["Brenvik", "(1.0.0)", "42%", "To:", "/games"], "Cancel Download"],
    ["extracting", { status: "extracting", percentage: 7, game_name: "", version: "", install_dir: "/games/brenvik" }, ["brenvik", "Extracting 7%", "Extracting to:", "/games/brenvik"], null],
    ["an error", { status: "error: unauthorized" }, ["Brenvik", "Error", "This account may not download the game. Sign in again with an account that has access to it, then try again."], "Dismiss Error"],
  ])("%s", async (_, event, texts, button) => {
    await mount();
    emit(bridge, progress("a", event.status, event));
    const r = within(row("a")!);
    for (const t of texts) expect(r.getByText(t)).toBeTruthy();
    expect(r.queryAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(button ? [button] : []);
    expect(r.queryAllByRole("progressbar")).toHaveLength(event.status.startsWith("error:") ? 0 : 1);
    expect(screen.getByText("Downloads")).toBeTruthy();
  });

  it("shows no brackets for an empty version", async () => {
    await mount();
    emit(bridge, progress("a", "downloading", { version: "" }));
    expect(row("a")!.textContent).not.toContain("(");
  });

  it("a null percentage draws an indeterminate bar, never null%", async () => {
    await mount();
    emit(bridge, progress("a", "downloading", { percentage: null }));
    expect(row("a")!.textContent).not.toContain("null");
    expect(row("a")!.querySelector(".download-bar.indeterminate")).toBeTruthy();
  });

  it("is not drawn without running or failed downloads; completed rows go", async () => {
    const onDownloadComplete = vi.fn();
    await mount({ onDownloadComplete });
    expect(screen.queryByText("Downloads")).toBeNull();
    emit(bridge, progress("a", "downloading", { percentage: 90 }));
    now += 10;
    emit(bridge, progress("a", "completed", { percentage: 100 }));
    expect(screen.queryByText("Downloads")).toBeNull();
    expect(onDownloadComplete).toHaveBeenCalledWith("a", "brenvik", "/games");
  });

  it("two downloads give two rows, each throttled on its own", async () => {
    await mount();
    emit(bridge, progress("a", "downloading", { percentage: 10 }));
    emit(bridge, progress("b", "downloading", { percentage: 20, game_id: "tovrane", game_name: "Tovrane" }));
    now += 100;
    emit(bridge, progress("a", "downloading", { percentage: 15 }));
    now += 200;
    emit(bridge, progress("b", "downloading", { percentage: 30, game_id: "tovrane", game_name: "Tovrane" }));
    expect(within(row("a")!).getByText("10%")).toBeTruthy();
    expect(within(row("b")!).getByText("30%")).toBeTruthy();
  });
});

describe("DownloadsPanel error rows", () => {
  // The worker's message, then what the row tells the player instead.
  it.each<[string, string]>([
    ["The downloaded file does not match its published SHA-256 digest", "The downloaded files did not pass their integrity check, so nothing was installed. Try again; if it fails again, contact the game's support."],
    ["This Quillmere Pellucine account does not have access to this game.", "This account may not download the game. Sign in again with an account that has access to it, then try again."],
    ["Failed to extract zip: Zip extraction failed: invalid CEN header", "The game could not be unpacked into its folder. Check the free disk space and that the folder can be written, then try again."],
    ["Quillmere Pellucine could not securely download this game. Please try again.", "The download did not finish. Check your internet connection and the free disk space, then try again."],
  ])("%s", async (message, advice) => {
    await mount();
    emit(bridge, progress("a", "downloading", { game_name: "Quillmere Varnholt", version: "1.1.0" }));
    now += 5;
    // Failures come without the game's name and version.
    emit(bridge, progress("a", `error: ${message}`, { game_name: "", version: "" }));
    expect(row("a")!.querySelector(".download-name")!.textContent).toBe("Quillmere Varnholt (1.1.0)");
    expect(row("a")!.querySelector(".download-message")!.textContent).toBe(advice);
    expect(console.error).toHaveBeenCalledWith("Download error for a:", `error: ${message}`);
  });

  it("names a game it heard of only through nameless events by the owner's name for it", async () => {
    await mount({ nameOf: (id) => (id === "brenvik" ? "Brenvik" : null) });
    emit(bridge, progress("a", "extracting", { game_name: "", version: "" }));
    emit(bridge, progress("b", "error: unauthorized", { game_id: "tovrane", game_name: "", version: "" }));
    expect(row("a")!.querySelector(".download-name")!.textContent).toBe("Brenvik");
    expect(row("b")!.querySelector(".download-name")!.textContent).toBe("tovrane");
  });
});

describe("DownloadsPanel buttons", () => {
  it("cancel keeps the row until the cancelled event arrives", async () => {
    const onDownloadCancelled = vi.fn();
    await mount({ onDownloadCancelled });
    emit(bridge, progress("a", "downloading"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel Download" }));
    await vi.waitFor(() => expect(bridge.calls.at(-1)).toEqual({ command: "cancel_download", args: { downloadId: "a" } }));
    expect(row("a")).toBeTruthy();
    now += 1;
    emit(bridge, progress("a", "cancelled"));
    expect(row("a")).toBeNull();
    expect(onDownloadCancelled).toHaveBeenCalledWith("a");
  });

  it("Dismiss Error removes an error row for good", async () => {
    await mount();
    emit(bridge, progress("a", "downloading"));
    now += 5;
    emit(bridge, progress("a", "error: unauthorized"));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss Error" }));
    expect(row("a")).toBeNull();
    expect(bridge.calls.some((c) => c.command === "cancel_download")).toBe(false);
  });
});
