import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DownloadTracker, startListening } from "../src/downloads/DownloadTracker";
import { progress } from "./downloadEvents";
import { FakeBridge, removeBridge } from "./fakeBridge";

const T0 = 1_700_000_000_000;

function tracker() {
  let now = T0;
  const calls: unknown[][] = [];
  const t = new DownloadTracker(
    {
      onDownloadComplete: (...a) => calls.push(["complete", ...a]),
      onDownloadCancelled: (...a) => calls.push(["cancelled", ...a]),
    },
    () => now,
  );
  return { t, calls, at: (ms: number) => (now = T0 + ms) };
}

describe("DownloadTracker accepting events", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));

  // Each step: ms since the start, id, status; then the statuses kept per id.
  it.each<[string, [number, string, string][], Record<string, string>]>([
    ["an extracting event 100 ms after downloading is dropped", [[0, "a", "downloading"], [100, "a", "extracting"]], { a: "downloading" }],
    ["one 260 ms after is taken", [[0, "a", "downloading"], [260, "a", "extracting"]], { a: "extracting" }],
    ["exactly 250 ms is taken", [[0, "a", "downloading"], [250, "a", "downloading"]], { a: "downloading" }],
    ["a dropped event does not restart the interval", [[0, "a", "downloading"], [200, "a", "extracting"], [260, "a", "extracting"]], { a: "extracting" }],
    ["ids are throttled apart", [[0, "a", "downloading"], [10, "b", "downloading"], [100, "b", "extracting"]], { a: "downloading", b: "downloading" }],
    ["completed 10 ms after progress is kept", [[0, "a", "downloading"], [10, "a", "completed"]], { a: "completed" }],
    ["an error 10 ms after progress is kept", [[0, "a", "downloading"], [10, "a", "error: unauthorized"]], { a: "error: unauthorized" }],
    ["cancelled removes the entry", [[0, "a", "downloading"], [10, "a", "cancelled"]], {}],
    ["the end of a download never seen is kept: completed hidden, cancelled gone", [[0, "z", "completed"], [9, "x", "cancelled"]], { z: "completed" }],
    ["an error of a download never seen is shown", [[5, "y", "error: boom"]], { y: "error: boom" }],
  ])("%s", (_, steps, want) => {
    const { t, at } = tracker();
    for (const [ms, id, status] of steps) {
      at(ms);
      t.accept(progress(id, status));
    }
    expect(Object.fromEntries([...t.downloads].map(([id, p]) => [id, p.status]))).toEqual(want);
  });

  it("tells the owner of every completion and every cancellation", () => {
    const { t, calls, at } = tracker();
    t.accept(progress("a", "downloading"));
    at(10);
    t.accept(progress("a", "completed", { install_dir: "/games/brenvik" }));
    t.accept(progress("b", "downloading"));
    at(20);
    t.accept(progress("b", "cancelled"));
    at(21);
    t.accept(progress("b", "cancelled", { game_id: "", install_dir: "" }));
    // Ends of downloads begun before this tracker existed.
    t.accept(progress("c", "completed", { game_id: "tovrane", install_dir: "/games/tovrane" }));
    t.accept(progress("d", "cancelled", { game_id: "", install_dir: "" }));
    expect(calls).toEqual([
      ["complete", "a", "brenvik", "/games/brenvik"],
      ["cancelled", "b"],
      ["cancelled", "b"],
      ["complete", "c", "tovrane", "/games/tovrane"],
      ["cancelled", "d"],
    ]);
  });

  it("keeps first-accepted order; an id accepted again after removal goes last", () => {
    const { t, at } = tracker();
    for (const id of ["a", "b", "c"]) t.accept(progress(id, "downloading"));
    at(300);
    t.accept(progress("a", "cancelled"));
    t.accept(progress("b", "downloading", { percentage: 40 }));
    at(600);
    t.accept(progress("a", "downloading"));
    expect([...t.downloads.keys()]).toEqual(["b", "c", "a"]);
    expect(t.downloads.get("b")?.percentage).toBe(40);
  });

  it.each<[string, unknown]>([
    ["no payload", undefined],
    ["no id", { status: "downloading" }],
    ["an empty id", { id: "", status: "downloading" }],
    ["no status", { id: "a" }],
  ])("ignores an event with %s", (_, payload) => {
    const { t } = tracker();
    expect(t.accept(payload)).toBe(false);
    expect(t.downloads.size).toBe(0);
  });

  it("reads a null or missing percentage as null and missing texts as empty", () => {
    const { t } = tracker();
    t.accept({ id: "a", status: "downloading", percentage: null });
    expect(t.downloads.get("a")).toMatchObject({ percentage: null, game_name: "", version: "", install_dir: "" });
  });
});

describe("DownloadTracker cancel and dismiss", () => {
  afterEach(removeBridge);

  it("cancel asks the native side and leaves the row until the cancelled event", async () => {
    const bridge = new FakeBridge({ cancel_download: () => null }).install();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const { t, at } = tracker();
    t.accept(progress("a", "downloading"));
    await t.cancelDownload("a");
    expect(bridge.calls).toEqual([{ command: "cancel_download", args: { downloadId: "a" } }]);
    expect(log).toHaveBeenCalledWith("Requested cancellation of download a");
    expect(t.downloads.has("a")).toBe(true);
    at(5);
    t.accept(progress("a", "cancelled"));
    expect(t.downloads.has("a")).toBe(false);
  });

  it("a failed cancel is only logged", async () => {
    new FakeBridge({
      cancel_download: () => {
        throw "bridge gone";
      },
    }).install();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { t } = tracker();
    t.accept(progress("a", "downloading"));
    await t.cancelDownload("a");
    expect(error).toHaveBeenCalledWith("Failed to cancel download:", "bridge gone");
    expect(t.downloads.get("a")?.status).toBe("downloading");
  });

  it("dismiss removes an error for good and tells subscribers", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { t } = tracker();
    const changed = vi.fn();
    t.subscribe(changed);
    t.accept(progress("a", "downloading"));
    t.accept(progress("a", "error: unauthorized"));
    t.dismissDownload("a");
    expect(t.downloads.size).toBe(0);
    expect(changed).toHaveBeenCalledTimes(3);
  });
});

describe("startListening", () => {
  afterEach(removeBridge);

  it("subscribes to download-progress and releases the subscription when dropped early", async () => {
    const bridge = new FakeBridge({ "plugin:event|listen": () => 7, "plugin:event|unlisten": () => null }).install();
    const stop = startListening(new DownloadTracker());
    stop();
    await vi.waitFor(() => expect(bridge.calls.map((c) => c.command)).toContain("plugin:event|unlisten"));
    expect(bridge.calls[0].args).toMatchObject({ event: "download-progress", target: { kind: "Any" } });
    expect(bridge.calls[1].args).toEqual({ event: "download-progress", eventId: 7 });
  });

  it("delivers the payloads of the event to the tracker", async () => {
    const bridge = new FakeBridge({ "plugin:event|listen": () => 1 }).install();
    const t = new DownloadTracker();
    startListening(t);
    await vi.waitFor(() => expect(bridge.calls).toHaveLength(1));
    const handler = bridge.calls[0].args.handler as number;
    bridge.deliver(handler, { event: "download-progress", id: 1, payload: progress("a", "downloading") });
    expect(t.downloads.get("a")?.status).toBe("downloading");
  });
});
