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
