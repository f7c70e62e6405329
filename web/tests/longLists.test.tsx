// Game pages of manifests with thousands of builds: the same entries, rows, order and selection
// as a short list, without a formatter per row or a drawn row per build.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GamePage } from "../src/gamepage/GamePage";
import type { Build } from "../src/gamepage/gameManifest";
import { nextRow, rowParts, rowSpan } from "../src/gamepage/rowWindow";
import { VersionHistoryRows } from "../src/gamepage/VersionHistoryRows";
import { VersionSelect } from "../src/gamepage/VersionSelect";
import { FakeBridge, removeBridge } from "./fakeBridge";

const HOUR = 3600 * 1000;
// At noon or later in UTC, so the first builds' dates read the same in nearly every zone.
const newest = Date.UTC(2026, 11, 1, 18, 0, 0);
// Newest first, as the page sorts them; build 5 has no notes a player may open.
const builds = (n: number): Build[] =>
  Array.from({ length: n }, (_, i) => ({
    version: `1.${Math.floor(i / 100)}.${i % 100}`,
    released: new Date(newest - i * 6 * HOUR).toISOString(),
    releaseNotesUrl: i === 5 ? "javascript:alert(1)" : `https://notes.example/${i}`,
    platforms: { linux: { fullUrl: `http://127.0.0.1:9/${i}.zip` } },
  }));

const rowsShown = () => [...document.querySelectorAll<HTMLElement>("li[data-row]")];
const posOf = (el: Element | null) => Number(el?.closest("li")?.getAttribute("aria-posinset"));

describe("a game page of 2000 builds", () => {
  const Real = Intl.DateTimeFormat;
  let made = 0;
  beforeEach(() => {
    made = 0;
    Intl.DateTimeFormat = new Proxy(Real, {
      construct(target, args) {
        made++;
        return Reflect.construct(target, args);
      },
    });
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const manifest = JSON.stringify({ game: "Big", builds: builds(2000).reverse() });
    new FakeBridge({
      "plugin:event|listen": () => 1,
      "plugin:event|unlisten": () => null,
      get_install_directory: () => "/games",
      get_default_install_dir: () => "/games",
      get_game_installation: () => null,
      check_game_installation: () => false,
      read_game_manifest: () => manifest,
    }).install();
  });
  afterEach(() => {
    Intl.DateTimeFormat = Real;
    removeBridge();
  });

  it("draws the selector and the history with a bounded number of date formatters", async () => {
    render(<GamePage game={{ gameId: "big", name: "Big", supportedLanguages: ["en"] }} />);
    await screen.findByRole("combobox", { name: "Version" });
    fireEvent.click(screen.getByRole("tab", { name: "Patch Notes" }));
    await screen.findByText("Version History");
    expect(document.querySelectorAll(".history-row").length).toBeGreaterThan(0);
    expect(made).toBeLessThanOrEqual(2);
  });
});

describe("VersionSelect", () => {
  const long = builds(150);
  it.each([
    ["focus", (el: HTMLElement) => fireEvent.focus(el)],
    ["a press", (el: HTMLElement) => fireEvent.mouseDown(el)],
    ["a key", (el: HTMLElement) => fireEvent.keyDown(el, { key: "ArrowDown" })],
  ])("a long list shows the chosen entry, and every entry in order from the first %s", (_, engage) => {
    const onSelect = vi.fn();
    render(<VersionSelect builds={long} selected={7} onSelect={onSelect} />);
    const select = screen.getByRole("combobox", { name: "Version" }) as HTMLSelectElement;
    const shown = () => [...select.options].filter((o) => !o.hidden).map((o) => o.textContent);
    expect(shown()).toEqual([expect.stringMatching(/^v1\.0\.7 - /)]);
    expect(select.value).toBe("7");
    engage(select);
    expect(select.options).toHaveLength(150);
    expect(shown()).toHaveLength(150);
    expect([select.value, select.options[0].textContent]).toEqual(["7", "Latest (1.0.0)"]);
    expect(select.options[1].textContent).toBe("v1.0.1 - Dec 1, 2026");
    expect(select.options[149].textContent).toMatch(/^v1\.1\.49 - \w{3} \d+, 2026$/);
    fireEvent.change(select, { target: { value: "42" } });
    expect(onSelect).toHaveBeenCalledWith(42);
  });

  it("a short list has every entry from the start", () => {
    render(<VersionSelect builds={builds(3)} selected={0} onSelect={() => {}} />);
    expect((screen.getByRole("combobox") as HTMLSelectElement).options).toHaveLength(3);
  });
});

describe("the version history of 2000 builds", () => {
  const many = builds(2000);
  const linkOf = (row: number) => within(document.querySelector<HTMLElement>(`li[data-row="${row}"]`)!).getByRole("link");

  it("draws a screenful of rows, each telling its place, newest first with the chosen one marked", () => {
    render(<VersionHistoryRows builds={many} selected={2} />);
    const rows = rowsShown();
    expect(rows.length).toBeGreaterThan(10);
    expect(rows.length).toBeLessThan(60);
    expect(rows.map((r) => r.getAttribute("aria-posinset"))).toEqual(rows.map((_, i) => String(i + 1)));
    expect(rows.every((r) => r.getAttribute("aria-setsize") === "2000")).toBe(true);
    expect(within(rows[0]).getByText("Latest")).toBeTruthy();
    expect(rows[0].textContent).toMatch(/^1\.0\.0LatestDecember 1, 2026 at \d\d:00 [AP]MView Notes$/);
    expect(rows.filter((r) => r.classList.contains("selected")).map(posOf)).toEqual([3]);
    // The spacer after the drawn rows stands in for the rest, hidden from assistive technology.
    const spacer = document.querySelector<HTMLElement>("li.row-spacer")!;
    expect([spacer.getAttribute("aria-hidden"), spacer.style.height]).toEqual(["true", `${(2000 - rows.length) * 40}px`]);
  });

  it("Tab and Shift+Tab go on through rows not drawn yet, past rows without notes", () => {
    render(<VersionHistoryRows builds={many} selected={0} />);
    const last = rowsShown().length - 1;
    linkOf(last).focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(posOf(document.activeElement)).toBe(last + 2);
    act(() => linkOf(6).focus());
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(posOf(document.activeElement)).toBe(5); // row 5 (the sixth) has no link
  });

  it("keeps the focused row drawn when the list scrolls far away from it", () => {
    render(<VersionHistoryRows builds={many} selected={0} />);
    act(() => linkOf(3).focus());
    const list = document.querySelector("ol")!;
    vi.spyOn(list, "getBoundingClientRect").mockReturnValue({ top: -40000, bottom: 40000 } as DOMRect);
    act(() => {
      window.dispatchEvent(new Event("scroll"));
    });
    const shown = rowsShown().map(posOf);
    expect(shown).toContain(4);
    expect(shown).toContain(1001);
    expect(posOf(document.activeElement)).toBe(4);
    expect(document.querySelectorAll("li.row-spacer")).toHaveLength(3);
  });
});

describe("row windows", () => {
  it.each<[string, number[], number, number, number, { start: number; end: number }]>([
    ["the top", [10, 10, 10, 10, 10], 0, 20, 0, { start: 0, end: 2 }],
    ["a band across rows", [10, 10, 10, 10, 10], 15, 25, 0, { start: 1, end: 3 }],
    ["overscan stays inside the list", [10, 10, 10, 10, 10], 15, 25, 3, { start: 0, end: 5 }],
    ["rows of their own heights", [5, 30, 5, 5], 6, 36, 0, { start: 1, end: 3 }],
    ["past the end: the last row", [10, 10], 500, 600, 0, { start: 1, end: 2 }],
    ["no rows", [], 0, 100, 2, { start: 0, end: 0 }],
  ])("%s", (_, pitches, top, bottom, overscan, want) => {
    expect(rowSpan(pitches, top, bottom, overscan)).toEqual(want);
  });

  it.each<[string, number | null, string]>([
    ["no focus", null, "s0-4 r4 r5 s6-10"],
    ["focus inside", 4, "s0-4 r4 r5 s6-10"],
    ["focus before", 1, "s0-1 r1 s2-4 r4 r5 s6-10"],
    ["focus after", 9, "s0-4 r4 r5 s6-9 r9"],
  ])("parts with %s", (_, pinned, want) => {
    const parts = rowParts(10, { start: 4, end: 6 }, pinned);
    expect(parts.map((p) => (p.kind === "row" ? `r${p.index}` : `s${p.start}-${p.end}`)).join(" ")).toBe(want);
  });

  it.each<[number, 1 | -1, number | null]>([
    [2, 1, 4],
    [4, -1, 2],
    [8, 1, null],
    [-1, 1, 0],
  ])("next row from %i by %i", (from, step, want) => {
    expect(nextRow(10, from, step, (i) => i % 2 === 0 && i !== 6 && i < 9)).toBe(want);
  });
});
