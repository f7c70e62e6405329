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
    ["an error", { status: "error: unauthorized" }, ["Brenvik", "Error", "unauthorized"], "Dismiss Error"],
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
