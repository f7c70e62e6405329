import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConsoleLogger, QUEUE_DRAIN_MS } from "../src/console/ConsoleLogger";
import { consoleCaptureQueue, formatConsoleArgs, installConsoleCapture, type ConsoleEntry } from "../src/console/capture";
import { debugPrefix, debugTone, refreshReportLines } from "../src/console/debugLines";
import { KEY_SEQUENCE_START, advanceKeySequence } from "../src/console/keySequence";

const circular: Record<string, unknown> = { name: "loop" };
circular.self = circular;

describe("formatConsoleArgs", () => {
  it.each<[string, unknown[], string]>([
    ["plain values joined by a blank", ["Loaded", 3, true, undefined], "Loaded 3 true undefined"],
    ["objects as JSON indented by two", [{ a: 1, b: [2] }], '{\n  "a": 1,\n  "b": [\n    2\n  ]\n}'],
    ["null is an object", [null], "null"],
    ["an error object has no enumerable members", [new Error("boom")], "{}"],
    ["a value JSON cannot write falls back to text", ["x", circular], "x [object Object]"],
    ["a prototype-less object JSON cannot write", [Object.assign(Object.create(null), { big: 1n })], "[object Object]"],
  ])("%s", (_, args, want) => {
    expect(formatConsoleArgs(args)).toBe(want);
  });
});

describe("installConsoleCapture", () => {
  it("calls the original first, records log, warn and error, leaves info alone, installs once", () => {
    const order: string[] = [];
    const original = {
      log: vi.fn(() => order.push("log")),
      warn: vi.fn(),
      error: vi.fn(),
      info: vi.fn(),
    };
    const target = { ...original } as unknown as Console;
    const queue: ConsoleEntry[] = [];
    installConsoleCapture(target, queue);
    installConsoleCapture(target, queue);

    target.log("a", { b: 1 });
    expect(order).toEqual(["log"]);
    target.warn("careful");
    target.error(new Error("bad"));
    target.info("not captured");

    expect(original.log).toHaveBeenCalledWith("a", { b: 1 });
    expect(original.info).toHaveBeenCalledWith("not captured");
    expect(queue).toEqual([
      { type: "log", message: 'a {\n  "b": 1\n}' },
      { type: "warn", message: "careful" },
      { type: "error", message: "{}" },
    ]);
  });
});

describe("advanceKeySequence", () => {
  // Each step: key pressed and milliseconds since the previous press.
  it.each<[string, [string, number][], boolean]>([
    ["Shift, c, c at 999 ms steps", [["Shift", 0], ["c", 999], ["c", 999]], true],
    ["capital C counts", [["Shift", 0], ["C", 10], ["C", 10]], true],
    ["1000 ms before the first c", [["Shift", 0], ["c", 1000], ["c", 10]], false],
    ["1000 ms before the second c", [["Shift", 0], ["c", 10], ["c", 1000]], false],
    ["a third key in between", [["Shift", 0], ["c", 10], ["x", 10], ["c", 10]], false],
    ["c without Shift", [["c", 0], ["c", 10]], false],
    ["starts over after a late step", [["Shift", 0], ["c", 1000], ["Shift", 10], ["c", 10], ["c", 10]], true],
  ])("%s", (_, steps, toggles) => {
    let state = KEY_SEQUENCE_START;
    let now = 50_000;
    let toggled = false;
    for (const [key, dt] of steps) {
      now += dt;
      const step = advanceKeySequence(state, key, now);
      state = step.state;
      toggled ||= step.toggle;
    }
    expect(toggled).toBe(toggles);
  });
});

describe("debug lines", () => {
  it.each([
    ["Update check/download failed: timeout", "error"],
    ["CRITICAL: ERROR here", "error"],
    ["an error happened", "error"],
    ["Failed to fetch", "plain"],
    ["warning: slow", "warn"],
    ["Warning: case matters", "plain"],
    ["login success", "success"],
    ["fail and success", "error"],
  ])("%j is %s", (line, tone) => {
    expect(debugTone(line)).toBe(tone);
  });

  it.each([
    [0, "[000]"],
    [42, "[042]"],
    [999, "[999]"],
    [1000, "[1000]"],
  ])("position %i is written %s", (index, want) => {
    expect(debugPrefix(index)).toBe(want);
  });

  it.each<[string, string[]]>([
    [
      "REFRESH MANIFESTS RESULTS\n\n  No company manifest URL found\n \nMANIFEST REFRESH COMPLETE",
      ["REFRESH MANIFESTS RESULTS", "  No company manifest URL found", "MANIFEST REFRESH COMPLETE"],
    ],
    ["one\ntwo\n\nthree\nfour", ["one", "two", "three", "four"]],
  ])("keeps the non-blank report lines of %j as received", (report, want) => {
    expect(refreshReportLines(report)).toEqual(want);
  });
});

describe("ConsoleLogger", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    consoleCaptureQueue.length = 0;
  });
  afterEach(() => vi.useRealTimers());

  const press = (key: string, after = 0) => {
    act(() => vi.advanceTimersByTime(after));
    fireEvent.keyDown(window, { key });
  };

  it("opens on Shift, c, c and shows what the queue held, drained every 100 ms", () => {
    render(<ConsoleLogger />);
    consoleCaptureQueue.push({ type: "log", message: "first" }, { type: "error", message: "second" });
    act(() => vi.advanceTimersByTime(QUEUE_DRAIN_MS));
    expect(consoleCaptureQueue).toEqual([]);
    expect(screen.queryByTestId("console-logger")).toBeNull();

    press("Shift");
    press("c", 999);
    press("c", 999);
    expect(screen.getByText("Console Logger (2)")).toBeTruthy();
    expect(screen.getByText("[LOG] first")).toBeTruthy();
    expect(screen.getByText("[ERROR] second")).toBeTruthy();

    fireEvent.click(screen.getByText("Clear"));
    expect(screen.getByText("Console Logger (0)")).toBeTruthy();
    fireEvent.click(screen.getByText("×"));
    expect(screen.queryByTestId("console-logger")).toBeNull();
  });

  it("stays closed when a step comes 1000 ms late", () => {
    render(<ConsoleLogger />);
    press("Shift");
    press("c", 1000);
    press("c", 10);
    expect(screen.queryByTestId("console-logger")).toBeNull();
  });

  it("shows only the last three entries when minimised", () => {
    render(<ConsoleLogger />);
    consoleCaptureQueue.push(...["1", "2", "3", "4"].map((message) => ({ type: "warn" as const, message })));
    press("Shift", QUEUE_DRAIN_MS);
    press("c");
    press("c");
    fireEvent.click(screen.getByText("-"));
    expect(screen.queryByText("[WARN] 1")).toBeNull();
    expect(screen.getByText("[WARN] 4")).toBeTruthy();
    expect(screen.getByText("+")).toBeTruthy();
  });
});
