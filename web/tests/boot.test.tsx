import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MAX_DEBUG_LINES } from "../src/console/debugLines";
import { bootLauncher, companyNameOf, reloadCompanyManifest, RESELECT_DELAY_MS } from "../src/runtime/boot";
import { LauncherApp } from "../src/runtime/LauncherApp";
import type { CompanyManifest } from "../src/runtime/manifest";
import { FakeBridge, removeBridge, type Handler } from "./fakeBridge";

// The header's update widget makes calls of its own (tests/updater.test.tsx); the boot is
// tested without it.
vi.mock("../src/updater/UpdaterWidget", () => ({ UpdaterWidget: () => null }));

const quillmere: CompanyManifest = {
  clientId: "quillmere",
  company: "Quillmere",
  ui: { presentation: "quillmere", defaultGamePresentation: "default" },
  games: [
    { gameId: "quillmere-prod", name: "Quillmere Varnholt" },
    { gameId: "quillmere-dev", name: "Quillmere Varnholt (Dev)" },
  ],
};

function record(invoke: Handler | Record<string, Handler>) {
  const bridge = typeof invoke === "function" ? null : new FakeBridge(invoke);
  const log: unknown[][] = [];
  const ports = {
    invoke: (name: string, args?: Record<string, unknown>) =>
      bridge ? bridge.invoke(name, args) : Promise.resolve((invoke as Handler)({ name })),
    addDebug: (line: string) => log.push(["debug", line]),
    setManifest: (m: CompanyManifest) => log.push(["manifest", m.company]),
    setSelectedGameId: (id: string | null) => log.push(["select", id]),
    setLoading: (loading: boolean) => log.push(["loading", loading]),
    setError: (error: string | null) => log.push(["error", error]),
  };
  return { ports, log };
}

describe("bootLauncher", () => {
  it.each<[string, Record<string, Handler>, unknown[][]]>([
    [
      "reads the manifest and selects the first game",
      { init_manifests: () => null, read_company_manifest: () => JSON.stringify(quillmere) },
      [
        ["debug", 'Loaded company "Quillmere" with 2 games'],
        ["manifest", "Quillmere"],
        ["select", "quillmere-prod"],
      ],
    ],
    [
      "an empty games list counts 0 and selects nothing",
      { init_manifests: () => null, read_company_manifest: () => '{"company":"","games":[]}' },
      [
        ["debug", 'Loaded company "" with 0 games'],
        ["manifest", ""],
      ],
    ],
    [
      "a manifest without games is one without games",
      { init_manifests: () => null, read_company_manifest: () => '{"company":"Brenvik"}' },
      [
        ["debug", 'Loaded company "Brenvik" with 0 games'],
        ["manifest", "Brenvik"],
      ],
    ],
    [
      "a rejected init_manifests is critical",
      {
        init_manifests: () => {
          throw "Failed to create manifests directory: Permission denied";
        },
      },
      [
        ["debug", "CRITICAL: Failed to create manifests directory: Permission denied"],
        ["error", "Failed to create manifests directory: Permission denied"],
      ],
    ],
    [
      "a local manifest that does not parse is critical with the parser's message",
      { init_manifests: () => null, read_company_manifest: () => "{ not json" },
      [
        ["debug", expect.stringMatching(/^CRITICAL: SyntaxError: /)],
        ["error", expect.stringMatching(/^SyntaxError: /)],
      ],
    ],
    [
      "JSON that is not an object is critical too",
      { init_manifests: () => null, read_company_manifest: () => "null" },
      [
        ["debug", "CRITICAL: TypeError: Company manifest is not a JSON object"],
        ["error", "TypeError: Company manifest is not a JSON object"],
      ],
    ],
  ])("%s", async (_, commands, middle) => {
    const { ports, log } = record(commands);
    await bootLauncher(ports);
    expect(log).toEqual([
      ["loading", true],
      ["error", null],
      ["debug", "Initializing manifests..."],
      ...middle,
      ["loading", false],
    ]);
  });
});

it.each<[CompanyManifest | null, string]>([
  [{ company: "Quillmere" }, "Quillmere"],
  [{ company: "" }, "Game Launcher"],
  [{ company: 7 as unknown as string }, "Game Launcher"],
  [{}, "Game Launcher"],
  [null, "Game Launcher"],
])("companyNameOf(%j) is %s", (manifest, want) => {
  expect(companyNameOf(manifest)).toBe(want);
});

describe("reloadCompanyManifest", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const reload = (selected: string | null, text: () => unknown) => {
    const { ports, log } = record(() => text());
    const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
    const done = reloadCompanyManifest({ ...ports, selectedGameId: () => selected, sleep });
    return { log, done };
  };

  it("clears the selection and restores it after 200 ms", async () => {
    const { log, done } = reload("quillmere-dev", () => '{"company":"Quillmere","games":[]}');
    await vi.advanceTimersByTimeAsync(RESELECT_DELAY_MS - 1);
    expect(log).toEqual([
      ["debug", "Reloading company manifest after sync..."],
      ["manifest", "Quillmere"],
      ["select", null],
    ]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log.at(-1)).toEqual(["select", "quillmere-dev"]);
  });

  it("leaves the selection alone when none was selected", async () => {
    const { log, done } = reload(null, () => "{}");
    await done;
    expect(log).toEqual([
      ["debug", "Reloading company manifest after sync..."],
      ["manifest", undefined],
    ]);
  });

  it("keeps the previous manifest and selection when the read fails", async () => {
    const { log, done } = reload("quillmere-prod", () => "oops");
    await done;
    expect(log).toEqual([
      ["debug", "Reloading company manifest after sync..."],
      ["debug", expect.stringMatching(/^Error reloading company manifest: SyntaxError: /)],
    ]);
  });
});

describe("LauncherApp", () => {
  beforeEach(() => vi.spyOn(console, "log").mockImplementation(() => {}));
  afterEach(removeBridge);

  const boot = async (commands: Record<string, Handler>) => {
    const bridge = new FakeBridge(commands).install();
    render(<LauncherApp />);
    await act(async () => {});
    return bridge;
  };
  const shell = () => document.querySelector("[data-shell]") as HTMLElement;

  it("shows the presentation of the manifest with the selected game and the badge", async () => {
    const bridge = await boot({ init_manifests: () => null, read_company_manifest: () => JSON.stringify(quillmere) });
    expect(bridge.calls.map((c) => c.command)).toEqual(["init_manifests", "read_company_manifest"]);
    expect(shell().dataset.shell).toBe("entitlement-aware");
    expect(shell().className).toContain("theme-quillmere bg-backdrop");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Quillmere");
    expect(screen.getByText("Quillmere Launcher")).toBeTruthy();
    // Its products carry no Auth0 settings of this build, so they cannot be offered.
    expect(screen.getByText("Quillmere Pellucine unavailable")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Powered by tellvox.com" }).getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("shows the loading state of the default shell while the manifest is read", async () => {
    await boot({ init_manifests: () => null, read_company_manifest: () => new Promise(() => {}) });
    expect(shell().dataset.shell).toBe("simple");
    expect(screen.getByRole("status").textContent).toBe("Loading game library...");
  });

  it("keeps the default shell and shows the error after a critical boot failure", async () => {
    await boot({ init_manifests: () => null, read_company_manifest: () => "{ broken" });
    expect(shell().dataset.shell).toBe("simple");
    expect(shell().className).toContain("theme-default");
    expect(screen.getByText("Couldn't load games")).toBeTruthy();
    expect(screen.getByText("Game Launcher", { selector: "h1" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toMatch(/SyntaxError: /);
  });

  it("toggles the debug console with ` and ~ from a text field, closes on Escape, lists the boot lines", async () => {
    await boot({ init_manifests: () => null, read_company_manifest: () => JSON.stringify(quillmere) });
    const field = document.body.appendChild(document.createElement("input"));
    fireEvent.keyDown(field, { key: "~" });
    expect(screen.getByTestId("debug-console").textContent).toContain(
      '[000] Initializing manifests...[001] Loaded company "Quillmere" with 2 games',
    );
    fireEvent.keyDown(field, { key: "`" });
    expect(screen.queryByTestId("debug-console")).toBeNull();
    fireEvent.keyDown(window, { key: "`" });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByTestId("debug-console")).toBeNull();
    field.remove();
  });

  it("refreshes remote manifests from the debug console and reloads the company manifest", async () => {
    vi.useFakeTimers();
    try {
      const bridge = await boot({
        init_manifests: () => null,
        read_company_manifest: () => JSON.stringify(quillmere),
        force_refresh_all_manifests: () =>
          "REFRESH MANIFESTS RESULTS\n\nNo company manifest URL found in local manifest\n\nMANIFEST REFRESH COMPLETE",
      });
      fireEvent.keyDown(window, { key: "`" });
      fireEvent.click(screen.getByText(/Refresh Remote Manifests/));
      // The reload clears the selection, so the game page is rebuilt when it comes back.
      await act(async () => vi.advanceTimersByTimeAsync(RESELECT_DELAY_MS - 1));
      expect(screen.getByText("Select a game")).toBeTruthy();
      await act(async () => vi.advanceTimersByTimeAsync(1));
      const lines = [...document.querySelectorAll(".debug-console__line")].map((row) => row.textContent);
      expect(lines.slice(2)).toEqual([
        "[002] Refreshing manifests from remote sources...",
        "[003] [REFRESH] REFRESH MANIFESTS RESULTS",
        "[004] [REFRESH] No company manifest URL found in local manifest",
        "[005] [REFRESH] MANIFEST REFRESH COMPLETE",
        "[006] Remote manifest refresh complete!",
        "[007] Reloading company manifest after sync...",
      ]);
      expect(bridge.calls.map((c) => c.command).slice(2)).toEqual(["force_refresh_all_manifests", "read_company_manifest"]);
      expect(screen.getByText("Quillmere Pellucine unavailable")).toBeTruthy();
      expect(screen.getByText(/Refresh Remote Manifests/).closest("button")?.disabled).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps only the newest debug lines", async () => {
    const report = Array.from({ length: MAX_DEBUG_LINES + 500 }, (_, i) => `line ${i}`).join("\n");
    await boot({
      init_manifests: () => null,
      read_company_manifest: () => JSON.stringify(quillmere),
      force_refresh_all_manifests: () => report,
    });
    fireEvent.keyDown(window, { key: "~" });
    await act(async () => fireEvent.click(screen.getByText(/Refresh Remote Manifests/)));
    await act(async () => {});
    const lines = [...document.querySelectorAll(".debug-console__line")].map((row) => row.textContent);
    expect(lines).toHaveLength(MAX_DEBUG_LINES);
    expect(lines.at(-1)).toMatch(/Reloading company manifest after sync\.\.\.$/);
    expect(lines.some((line) => line?.endsWith("] [REFRESH] line 0"))).toBe(false);
  });

  it("reports a failed refresh in the debug console", async () => {
    await boot({ init_manifests: () => null, read_company_manifest: () => JSON.stringify(quillmere) });
    fireEvent.keyDown(window, { key: "~" });
    await act(async () => fireEvent.click(screen.getByText(/Refresh Remote Manifests/)));
    expect(screen.getByText(/Error refreshing manifests: Command force_refresh_all_manifests not found/)).toBeTruthy();
  });
});
