import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GameTabs, barUnder, stretchTowards, type GameTab } from "../src/gamepage/GameTabs";

const tabs: GameTab[] = [
  { label: "Overview", value: "overview", content: <p>overview body</p> },
  { label: "Patch Notes", value: "patch-notes", content: <p>notes body</p> },
  { label: "Admin", value: "admin", content: <p>admin body</p> },
];

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("GameTabs", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("starts on the default tab, fades out for 150 ms, then shows the new tab", () => {
    const onChange = vi.fn();
    render(<GameTabs tabs={tabs} defaultTab="overview" onChange={onChange} />);
    expect(screen.getByText("overview body")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Patch Notes" }));
    expect(onChange).toHaveBeenCalledWith("patch-notes");
    expect(screen.getByRole("tab", { name: "Patch Notes" }).getAttribute("aria-selected")).toBe("true");
    advance(149);
    expect(screen.getByText("overview body")).toBeTruthy();
    advance(1);
    expect(screen.getByText("notes body")).toBeTruthy();
  });

  it("ignores clicks while a switch runs, and takes them after it", () => {
    const onChange = vi.fn();
    render(<GameTabs tabs={tabs} onChange={onChange} />);
    fireEvent.click(screen.getByRole("tab", { name: "Patch Notes" }));
    advance(300);
    fireEvent.click(screen.getByRole("tab", { name: "Admin" }));
    advance(100);
    fireEvent.click(screen.getByRole("tab", { name: "Admin" }));
    expect(onChange.mock.calls).toEqual([["patch-notes"], ["admin"]]);
    advance(150);
    expect(screen.getByText("admin body")).toBeTruthy();
  });

  it("shows an empty content area when the shown tab leaves the list", () => {
    const { rerender } = render(<GameTabs tabs={tabs} defaultTab="admin" />);
    rerender(<GameTabs tabs={tabs.slice(0, 2)} defaultTab="admin" />);
    expect(screen.getByRole("tabpanel").textContent).toBe("");
  });

  it.each([
    ["ArrowRight", "overview", "patch-notes"],
    ["ArrowRight", "admin", "overview"],
    ["ArrowLeft", "patch-notes", "overview"],
    ["ArrowLeft", "overview", "admin"],
    ["Home", "admin", "overview"],
    ["End", "overview", "admin"],
  ])("%s from %s selects and focuses %s, the only tab in the Tab order", (key, from, want) => {
    const onChange = vi.fn();
    render(<GameTabs tabs={tabs} defaultTab={from} onChange={onChange} />);
    const tab = (value: string) => screen.getAllByRole("tab")[tabs.findIndex((t) => t.value === value)];
    tab(from).focus();
    fireEvent.keyDown(tab(from), { key });
    expect(onChange.mock.calls).toEqual([[want]]);
    expect(document.activeElement).toBe(tab(want));
    expect(tab(want).getAttribute("aria-selected")).toBe("true");
    expect(screen.getAllByRole("tab").map((t) => t.tabIndex)).toEqual(tabs.map((t) => (t.value === want ? 0 : -1)));
  });

  it("keeps focus and selection together while a switch runs, and leaves other keys alone", () => {
    const onChange = vi.fn();
    render(<GameTabs tabs={tabs} onChange={onChange} />);
    const [overview, notes] = screen.getAllByRole("tab");
    overview.focus();
    fireEvent.keyDown(overview, { key: "ArrowRight" });
    fireEvent.keyDown(notes, { key: "ArrowRight" });
    expect(fireEvent.keyDown(notes, { key: "ArrowDown" })).toBe(true);
    expect(onChange.mock.calls).toEqual([["patch-notes"]]);
    expect(document.activeElement).toBe(notes);
  });

  it("keeps a Tab stop on the first tab when the selected one leaves the list", () => {
    const { rerender } = render(<GameTabs tabs={tabs} defaultTab="admin" />);
    rerender(<GameTabs tabs={tabs.slice(0, 2)} defaultTab="admin" />);
    expect(screen.getAllByRole("tab").map((t) => t.tabIndex)).toEqual([0, -1]);
  });

  it("starts on the first tab without a default", () => {
    render(<GameTabs tabs={tabs.slice(1)} />);
    expect(screen.getByText("notes body")).toBeTruthy();
  });
});

describe("tab bar geometry", () => {
  it("sits under 70 % of the button, centred", () => {
    expect(barUnder({ left: 100, width: 200 })).toEqual({ left: 130, width: 140 });
  });

  it.each([
    ["right: grows by half, left edge stays", { left: 0, width: 100 }, { left: 300, width: 100 }, { left: 0, width: 150 }],
    ["right: never past the target's far edge", { left: 0, width: 100 }, { left: 20, width: 100 }, { left: 0, width: 120 }],
    ["left: right edge stays", { left: 300, width: 100 }, { left: 0, width: 100 }, { left: 250, width: 150 }],
    ["left: never past the target's far edge", { left: 300, width: 100 }, { left: 280, width: 100 }, { left: 280, width: 120 }],
  ])("%s", (_, bar, target, want) => {
    expect(stretchTowards(bar, target)).toEqual(want);
  });
});

describe("the tab bar when the window is resized", () => {
  let observers: { callback: ResizeObserverCallback; watched: Element[] }[] = [];
  beforeEach(() => {
    observers = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        private readonly entry: { callback: ResizeObserverCallback; watched: Element[] };
        constructor(callback: ResizeObserverCallback) {
          this.entry = { callback, watched: [] };
          observers.push(this.entry);
        }
        observe(el: Element) {
          this.entry.watched.push(el);
        }
        disconnect() {
          observers.splice(observers.indexOf(this.entry), 1);
        }
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  // jsdom lays nothing out: each tab button says where it is.
  const place = (left: number) =>
    screen.getAllByRole("tab").forEach((b, i) => {
      Object.defineProperty(b, "offsetLeft", { configurable: true, value: left + i * 120 });
      Object.defineProperty(b, "offsetWidth", { configurable: true, value: 100 });
    });
  const bar = () => document.querySelector<HTMLElement>(".game-tabs-bar")!;

  it("follows its tab when the centred strip moves the tabs, without motion", () => {
    render(<GameTabs tabs={tabs} defaultTab="patch-notes" />);
    const resized = () => act(() => observers.forEach((o) => o.callback([], {} as ResizeObserver)));
    place(200);
    resized();
    expect(bar().style.left).toBe("335px");
    place(440);
    resized();
    expect(bar().style.left).toBe("575px");
    expect(bar().style.transition).toBe("none");
    expect(observers.flatMap((o) => o.watched).some((el) => el.getAttribute("role") === "tablist")).toBe(true);
  });
});
