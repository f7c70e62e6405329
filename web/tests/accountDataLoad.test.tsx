import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoadOptions, PrintAccountData } from "../src/messaging/session";
import { cancellationError } from "../src/messaging/session";
import { useAccountDataLoad, type AccountDataInputs } from "../src/messaging/useAccountDataLoad";
import { FakeBridge, removeBridge } from "./fakeBridge";

const data = (...names: string[]): PrintAccountData => ({
  snapshot: { source: "prod", fetchedAt: "2025-01-01T00:00:00.000Z", cards: [{ id: "A", name: "A", text: "", cardTextLines: [], kind: "Unit", color: "Grey", rarity: "Unassigned", tags: [] }] },
  decks: names.map((name) => ({ name, entries: [], legends: [] })),
});

/** A load the test settles by hand; each call is kept with its options. */
function manualLoad() {
  const calls: { options: LoadOptions; resolve: (d: PrintAccountData) => void; reject: (e: unknown) => void }[] = [];
  const load = vi.fn(
    (options: LoadOptions) =>
      new Promise<PrintAccountData>((resolve, reject) => {
        calls.push({ options, resolve, reject });
        options.signal?.addEventListener("abort", () => reject(cancellationError()));
      }),
  );
  return { load, calls };
}

let bridge: FakeBridge;
const debug = vi.fn();
const base: AccountDataInputs = { printAndPlay: true, apiUri: "https://g.example", gameId: "fluxmoren-playtest", authorised: true, currentTab: "print-and-play", addDebug: debug };

function mount(load: ReturnType<typeof manualLoad>["load"], inputs: Partial<AccountDataInputs> = {}) {
  return renderHook((props: AccountDataInputs) => useAccountDataLoad(props, load), { initialProps: { ...base, ...inputs } });
}
const flush = () => act(async () => {});

beforeEach(() => {
  debug.mockReset();
  bridge = new FakeBridge({ auth_get_token: () => "tok" }).install();
});
afterEach(() => removeBridge());

describe("account data load of the shell", () => {
  it("loads when the tab is shown with the game's token, and sorts the decks by name", async () => {
    const { load, calls } = manualLoad();
    const hook = mount(load);
    await flush();
    expect(bridge.calls).toEqual([{ command: "auth_get_token", args: { gameId: "fluxmoren-playtest" } }]);
    expect(calls[0].options).toMatchObject({ apiBaseUrl: "https://g.example", token: "tok" });
    expect(hook.result.current).toMatchObject({ dataLoading: true, dataError: null, accountData: null });
    await act(async () => calls[0].resolve(data("beta", "Alpha", "gamma")));
    expect(hook.result.current.dataLoading).toBe(false);
    expect(hook.result.current.accountData?.decks.map((d) => d.name)).toEqual(["Alpha", "beta", "gamma"]);
    hook.rerender({ ...base, currentTab: "overview" });
    hook.rerender({ ...base });
    await flush();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Partial<AccountDataInputs>]>([
    ["the feature is off", { printAndPlay: false }],
    ["there is no API address", { apiUri: null }],
    ["the player is not authorised", { authorised: false }],
    ["another tab is shown", { currentTab: "overview" }],
  ])("does nothing when %s", async (_, inputs) => {
    const { load } = manualLoad();
    mount(load, inputs);
    await flush();
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    ["a blank token", () => "  ", "Login token is not available."],
    ["no stored token", () => Promise.reject("notLoggedIn"), "notLoggedIn"],
  ])("shows %s as the error, tries once, and loads again on refresh", async (_, answer, message) => {
    bridge.on("auth_get_token", answer);
    const { load } = manualLoad();
    const hook = mount(load);
    await flush();
    expect(hook.result.current).toMatchObject({ dataLoading: false, dataError: message });
    expect(debug).toHaveBeenCalledWith(`Print-and-play account data load failed: ${message}`);
    expect(bridge.calls).toHaveLength(1);
    bridge.on("auth_get_token", () => "tok");
    await act(async () => hook.result.current.refresh());
    expect(hook.result.current).toMatchObject({ dataLoading: true, dataError: null });
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("aborts silently when the tab is left, and loads again when it is shown", async () => {
    const { load, calls } = manualLoad();
    const hook = mount(load);
    await flush();
    hook.rerender({ ...base, currentTab: "overview" });
    await flush();
    expect(calls[0].options.signal?.aborted).toBe(true);
    expect(hook.result.current).toMatchObject({ dataLoading: false, dataError: null });
    expect(debug).not.toHaveBeenCalled();
    hook.rerender({ ...base });
    await flush();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it.each<[string, Partial<AccountDataInputs>]>([
    ["another game is selected", { gameId: "other" }],
    ["the player stops being authorised", { authorised: false }],
  ])("drops a running load's outcome when %s", async (_, change) => {
    const { load, calls } = manualLoad();
    const hook = mount(load);
    await flush();
    hook.rerender({ ...base, ...change, currentTab: "overview" });
    await flush();
    expect(calls[0].options.signal?.aborted).toBe(true);
    calls[0].resolve(data("late"));
    await flush();
    expect(hook.result.current).toMatchObject({ accountData: null, dataLoading: false, dataError: null });
  });

  it("keeps only the newest of two loads", async () => {
    const { load, calls } = manualLoad();
    const hook = mount(load);
    await flush();
    await act(async () => hook.result.current.refresh());
    expect(calls[0].options.signal?.aborted).toBe(true);
    await act(async () => calls[1].resolve(data("new")));
    expect(hook.result.current.accountData?.decks.map((d) => d.name)).toEqual(["new"]);
    expect(hook.result.current.dataError).toBeNull();
  });

  it("clears what it loaded when the game changes", async () => {
    const { load, calls } = manualLoad();
    const hook = mount(load);
    await flush();
    await act(async () => calls[0].resolve(data("mine")));
    hook.rerender({ ...base, gameId: "other", currentTab: "overview" });
    await flush();
    expect(hook.result.current.accountData).toBeNull();
  });

  it("aborts when the shell goes away", async () => {
    const { load, calls } = manualLoad();
    const hook = mount(load);
    await flush();
    hook.unmount();
    expect(calls[0].options.signal?.aborted).toBe(true);
  });
});
