import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Auth0Panel } from "../src/auth0/Auth0Panel";
import { builtInAuth0Config } from "../src/auth0/builtInConfig";
import type { Auth0SessionSummary } from "../src/auth0/entitlements";
import type { SessionState } from "../src/auth0/refreshPlan";
import type { CompanyManifest } from "../src/runtime/manifest";
import { LauncherApp } from "../src/runtime/LauncherApp";
import { useSessionCheck } from "../src/shells/useSessionCheck";
import { NOW_MS, products, quillmereManifest, session } from "./auth0Fixtures";
import { FakeBridge, removeBridge, type Handler } from "./fakeBridge";

// The screens that mount in the shells are stood in for by what the shells hand them.
vi.mock("../src/gamepage/GamePage", () => ({
  GamePage: ({
    game,
    extraTabs = [],
    onTabChange,
  }: {
    game: { gameId: string };
    extraTabs?: { label: string; value: string }[];
    onTabChange?: (value: string) => void;
  }) => (
    <section aria-label="game page">
      {game.gameId}
      {extraTabs.map((tab) => ` [${tab.label}]`).join("")}
      {extraTabs.map((tab) => (
        <button key={tab.value} type="button" aria-label={`show ${tab.value}`} onClick={() => onTabChange?.(tab.value)} />
      ))}
    </section>
  ),
}));
vi.mock("../src/admin/AdminTab", () => ({
  AdminTab: (props: Record<string, unknown>) => (
    <section aria-label="admin tab">{JSON.stringify({ ...props, onRequestLogin: typeof props.onRequestLogin })}</section>
  ),
}));

/** Answers in turn, repeating the last. */
const answering = (...answers: (() => unknown)[]) => {
  let n = 0;
  return () => answers[Math.min(n++, answers.length - 1)]();
};

async function boot(manifest: CompanyManifest, commands: Record<string, Handler> = {}) {
  const bridge = new FakeBridge({
    init_manifests: () => null,
    read_company_manifest: () => JSON.stringify(manifest),
    force_refresh_all_manifests: () => "REFRESH MANIFESTS RESULTS",
    ...commands,
  }).install();
  render(<LauncherApp />);
  await settle();
  return bridge;
}
const settle = (ms = 0) => act(async () => vi.advanceTimersByTimeAsync(ms));
const commandsOf = (bridge: FakeBridge) => bridge.calls.map((c) => c.command).filter((c) => !c.startsWith("plugin:"));
const main = () => document.querySelector("main") as HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW_MS);
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe("SimpleShell", () => {
  const firm = (games: CompanyManifest["games"], extra: Partial<CompanyManifest> = {}): CompanyManifest => ({
    company: "Brenvik",
    features: { auth: false },
    games,
    ...extra,
  });
  const three = [
    { gameId: "one", name: "One" },
    { gameId: "two", name: "Two", pillImage: "/brenvik/pill.webp" },
    { gameId: "three" },
  ];

  it("lists three games with the count, selects by pressing an entry", async () => {
    await boot(firm(three));
    const library = screen.getByRole("navigation", { name: "Library" });
    expect(within(library).getByText("3 games")).toBeTruthy();
    expect(within(library).getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(["One", "Two", "three"]);
    expect(screen.getByRole("region", { name: "game page" }).textContent).toBe("one");
    fireEvent.click(screen.getByRole("button", { name: "three" }));
    expect(screen.getByRole("region", { name: "game page" }).textContent).toBe("three");
    expect(screen.getByRole("button", { name: "three" }).getAttribute("aria-current")).toBe("true");
  });

  it("shows no library for one game, and the empty state for none", async () => {
    await boot(firm([{ gameId: "one" }]));
    expect(screen.queryByRole("navigation", { name: "Library" })).toBeNull();
    removeBridge();
    document.body.innerHTML = "";
    await boot(firm([]));
    expect(main().textContent).toBe("No games availableCheck your launcher configuration.");
  });

  it("opens the sign-in form when no token is stored, and refreshes the manifests after signing in", async () => {
    const bridge = await boot(firm([{ gameId: "one", apiUri: "https://one.test/" }], { features: { auth: true } }), {
      auth_has_token: answering(() => false, () => true),
      auth_get_player: () => ({ email: "ada@example.com" }),
      auth_login: () => "token",
    });
    expect(commandsOf(bridge)).toEqual(["init_manifests", "read_company_manifest", "auth_has_token"]);
    expect(screen.getByRole("dialog", { name: "Log in" })).toBeTruthy();
    expect(within(document.querySelector("header") as HTMLElement).getByRole("button", { name: "Log in" })).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ada@example.com" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "hunter22" } });
    await act(async () => fireEvent.click(document.querySelector("button[type=submit]") as HTMLElement));
    await settle(200);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Account" })).toBeTruthy();
    expect(commandsOf(bridge).slice(3)).toEqual([
      "auth_login",
      "force_refresh_all_manifests",
      "read_company_manifest",
      "auth_has_token",
      "auth_get_player",
    ]);
  });
});

describe("EntitlementAwareShell", () => {
  it("signed out: connecting while the check runs, then the log-in notice with the dialog open", async () => {
    let answer: (v: unknown) => void = () => {};
    const bridge = await boot(quillmereManifest(), {
      auth_get_auth0_session: () => new Promise((resolve) => (answer = resolve)),
    });
    expect(main().textContent).toBe("Connecting to Quillmere Pellucine…");
    expect(screen.queryByRole("button", { name: "Quillmere Pellucine" })).toBeNull();
    expect(bridge.calls.find((c) => c.command === "auth_get_auth0_session")?.args.gameId).toBe("quillmere-prod");
    await act(async () => answer(null));
    expect(within(main()).getByText("Log in to Quillmere Pellucine to view your games.")).toBeTruthy();
    const dialog = screen.getByRole("dialog", { name: "Quillmere Pellucine" });
    expect(within(dialog).getByRole("button", { name: "Log in to Quillmere Pellucine" })).toBeTruthy();
  });

  it("keeps connecting while the credential store is unavailable and checks again every 5000 ms", async () => {
    const bridge = await boot(quillmereManifest(), {
      auth_get_auth0_session: () => {
        throw "durableSessionUnavailable:Quillmere Pellucine session could not be saved";
      },
    });
    const checks = () => bridge.calls.filter((c) => c.command === "auth_get_auth0_session").length;
    expect(checks()).toBe(1);
    await settle(4999);
    expect(checks()).toBe(1);
    await settle(1);
    expect(checks()).toBe(2);
    expect(main().textContent).toBe("Connecting to Quillmere Pellucine…");
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "`" });
    expect(screen.getAllByText(/Auth0 session check failed for quillmere-prod: durableSessionUnavailable:/)).toHaveLength(2);
  });

  it("with dev access only, lists dev and internal and moves the selection to dev", async () => {
    await boot(quillmereManifest({ features: { auth: true, admin: true, printAndPlay: true } }), {
      auth_get_auth0_session: () => session({ grantAccess: false, dev_access: true }),
    });
    const library = screen.getByRole("navigation", { name: "Library" });
    expect(within(library).getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual([
      "Quillmere Varnholt Dev",
      "Quillmere Varnholt Internal",
    ]);
    expect(screen.getByRole("region", { name: "game page" }).textContent).toBe("quillmere-dev [Print and Play]");
    expect(screen.getByRole("button", { name: "Ada" }).closest("header")).toBeTruthy();
  });

  it("with card upload only, shows the card-data tab on its own", async () => {
    await boot(quillmereManifest(), { auth_get_auth0_session: () => session({ grantAccess: false, cardUpload: true }) });
    expect(screen.queryByRole("region", { name: "game page" })).toBeNull();
    expect(JSON.parse(screen.getByRole("region", { name: "admin tab" }).textContent ?? "")).toEqual({
      apiUri: "https://api.quillmere.test/",
      gameId: "quillmere-prod",
      isAuthed: true,
      onRequestLogin: "function",
      permissions: { cardUpload: true },
      usesExternalAuthorization: true,
    });
  });

  it("checks again 59 minutes and 100 ms after an hour-long session, keeping the game page meanwhile", async () => {
    let answer: (v: unknown) => void = () => {};
    const bridge = await boot(quillmereManifest(), {
      auth_get_auth0_session: answering(
        () => session({}),
        () => new Promise((resolve) => (answer = resolve)),
      ),
    });
    const checks = () => bridge.calls.filter((c) => c.command === "auth_get_auth0_session").length;
    expect(screen.getByRole("region", { name: "game page" }).textContent).toBe("quillmere-prod");
    await settle(59 * 60_000 + 99);
    expect(checks()).toBe(1);
    await settle(1);
    expect(checks()).toBe(2);
    expect(screen.getByRole("region", { name: "game page" })).toBeTruthy();
    await act(async () => answer(session({}, { nowMs: Date.now() })));
    expect(screen.getByRole("region", { name: "game page" })).toBeTruthy();
  });

  // An hour-long session, then the machine sleeps two hours: the refresh timer fires late and
  // finds the session expired; its renewal waits for `answer`.
  async function sleepPastTheSession(extra: Record<string, Handler> = {}) {
    const renewal: { answer: (v: unknown) => void } = { answer: () => {} };
    const bridge = await boot(quillmereManifest({ features: { auth: true, printAndPlay: true } }), {
      auth_get_auth0_session: answering(
        () => session({}),
        () => new Promise((resolve) => (renewal.answer = resolve)),
      ),
      ...extra,
    });
    const sleep = async () => {
      vi.setSystemTime(NOW_MS + 2 * 3600_000);
      await settle(59 * 60_000 + 100);
    };
    return { bridge, sleep, renew: () => act(async () => renewal.answer(session({}, { nowMs: Date.now() }))) };
  }

  it("renews a session that expired while the machine slept behind the connecting state", async () => {
    const { sleep, renew } = await sleepPastTheSession();
    await sleep();
    expect(main().textContent).toBe("Connecting to Quillmere Pellucine…");
    await renew();
    expect(screen.getByRole("region", { name: "game page" }).textContent).toBe("quillmere-prod [Print and Play]");
  });

  it("a game page built again for the same game starts the shell on its first tab too", async () => {
    const { bridge, sleep, renew } = await sleepPastTheSession({ auth_get_token: () => "" });
    const tokenReads = () => bridge.calls.filter((c) => c.command === "auth_get_token").length;
    fireEvent.click(screen.getByRole("button", { name: "show print-and-play" }));
    await settle();
    expect(tokenReads()).toBe(1);
    await sleep();
    expect(screen.queryByRole("region", { name: "game page" })).toBeNull();
    await renew();
    await settle();
    expect(screen.getByRole("region", { name: "game page" })).toBeTruthy();
    // The page shows Overview; nothing loads for the Print and Play tab it no longer shows.
    expect(tokenReads()).toBe(1);
  });

  it("backs off when every renewal comes back inside the last minute, and says so once", async () => {
    const times: number[] = [];
    await boot(quillmereManifest(), {
      auth_get_auth0_session: () => {
        times.push(Date.now() - NOW_MS);
        return session({}, { nowMs: Date.now(), expiresInS: 30 });
      },
    });
    // Each step lets the page answer and plan its next timer, as the window would.
    const advance = async (total: number, step: number) => {
      for (let t = 0; t < total; t += step) await settle(step);
    };
    await advance(3100, 100);
    expect(times).toEqual([0, 100, 300, 700, 1500, 3100]);
    await advance(15 * 60_000, 1000);
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(301_000);
    expect(gaps.at(-1)).toBeGreaterThanOrEqual(300_000);
    fireEvent.keyDown(window, { key: "`" });
    expect(screen.getAllByText(/expires within 60 s after a refresh/)).toHaveLength(1);
  });

  it("signing in without the access needed keeps the dialog on the account card", async () => {
    const bridge = await boot(quillmereManifest(), {
      auth_get_auth0_session: () => null,
      auth_login_auth0: () => ({ ...session({ grantAccess: false }), picture: undefined }),
    });
    const dialog = screen.getByRole("dialog", { name: "Quillmere Pellucine" });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Log in to Quillmere Pellucine" })));
    expect(dialog.textContent).toContain("Ada");
    expect(dialog.textContent).toContain("ada@example.com");
    expect(within(dialog).getByRole("note").textContent).toBe(
      "This Quillmere Pellucine account does not include Quillmere access. Sign out to use another account.",
    );
    expect(within(dialog).getByRole("button", { name: "Sign out" })).toBeTruthy();
    expect(commandsOf(bridge)).not.toContain("force_refresh_all_manifests");
    expect(within(main()).getByText("This Quillmere Pellucine account does not include access to this game.")).toBeTruthy();
  });

  it("signing in with access closes the dialog, refreshes the manifests and shows the game", async () => {
    const bridge = await boot(quillmereManifest(), {
      auth_get_auth0_session: answering(() => null, () => session({})),
      auth_login_auth0: () => session({}),
    });
    const dialog = screen.getByRole("dialog", { name: "Quillmere Pellucine" });
    // Once closed, it stays closed: the reload clears the selection and restores it meanwhile.
    const dialogs = (nodes: NodeList) => [...nodes].filter((n) => n instanceof Element && (n.matches("[role=dialog]") || n.querySelector("[role=dialog]"))).length;
    const changes: string[] = [];
    const watch = new MutationObserver((records) => {
      for (const r of records) changes.push(...Array(dialogs(r.removedNodes)).fill("closed"), ...Array(dialogs(r.addedNodes)).fill("opened"));
    });
    watch.observe(document.body, { childList: true, subtree: true });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Log in to Quillmere Pellucine" })));
    await settle(200);
    watch.disconnect();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(changes).toEqual(["closed"]);
    expect(commandsOf(bridge)).toContain("force_refresh_all_manifests");
    expect(screen.getByRole("region", { name: "game page" }).textContent).toBe("quillmere-prod");
  });

  it("Cancel during a sign-in cancels it natively and closes at once; its late failure is dropped", async () => {
    let fail: (e: unknown) => void = () => {};
    const bridge = await boot(quillmereManifest(), {
      auth_get_auth0_session: () => null,
      auth_login_auth0: () => new Promise((_, reject) => (fail = reject)),
      auth_cancel_auth0_login: () => {
        throw "Invalid game ID for Auth0 session";
      },
    });
    const dialog = screen.getByRole("dialog", { name: "Quillmere Pellucine" });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Log in to Quillmere Pellucine" })));
    expect(within(dialog).getByRole("button", { name: "Close" }).hasAttribute("disabled")).toBe(true);
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls.find((c) => c.command === "auth_cancel_auth0_login")?.args).toEqual({ gameId: "quillmere-prod" });
    await act(async () => fail("Auth0 login was cancelled"));
    fireEvent.click(screen.getByRole("button", { name: "Quillmere Pellucine" }));
    expect(screen.getByRole("dialog", { name: "Quillmere Pellucine" }).querySelector("[role=alert]")).toBeNull();
  });

  it("signing out forgets the session; a failed sign-out shows the panel's own text", async () => {
    const bridge = await boot(quillmereManifest(), {
      auth_get_auth0_session: () => session({ dev_access: true }),
      auth_logout_auth0: answering(() => {
        throw "durableSessionUnavailable:Quillmere Pellucine session could not be saved";
      }, () => null),
    });
    fireEvent.click(screen.getByRole("button", { name: "Ada" }));
    const dialog = screen.getByRole("dialog", { name: "Quillmere Pellucine" });
    expect(within(dialog).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Pre-production client", "Production client"]);
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Sign out" })));
    expect(within(dialog).getByRole("alert").textContent).toBe("We couldn’t log in to Quillmere Pellucine. Try again.");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Sign out" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls.filter((c) => c.command === "auth_logout_auth0").map((c) => c.args)).toEqual([
      { gameId: "quillmere-prod" },
      { gameId: "quillmere-prod" },
    ]);
    expect(within(main()).getByText("Log in to Quillmere Pellucine to view your games.")).toBeTruthy();
  });

  it.each<[string, Record<string, Handler>, string, string]>([
    [
      "a sign-in whose session has come while the manifests reload",
      {
        auth_get_auth0_session: () => null,
        auth_login_auth0: () => session({}),
        force_refresh_all_manifests: () => new Promise(() => {}),
      },
      "Log in to Quillmere Pellucine",
      "Working…",
    ],
    [
      "a sign-out",
      { auth_get_auth0_session: () => session({}), auth_logout_auth0: () => new Promise(() => {}) },
      "Sign out",
      "Signing out…",
    ],
  ])("the busy button names %s", async (_, commands, press, busyLabel) => {
    await boot(quillmereManifest(), commands);
    if (!screen.queryByRole("dialog")) fireEvent.click(screen.getByRole("button", { name: "Ada" }));
    const dialog = screen.getByRole("dialog", { name: "Quillmere Pellucine" });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: press })));
    await settle();
    expect(within(dialog).getByRole("button", { name: busyLabel }).hasAttribute("disabled")).toBe(true);
  });

  it("shows the unavailable notice when the production settings differ from the built-in ones", async () => {
    const bridge = await boot(quillmereManifest({ games: [{ ...products[0], auth: { clientId: "someone-else" } }] }));
    expect(main().textContent).toBe("Quillmere Pellucine unavailableInstall the latest Quillmere Launcher and try again.");
    expect(commandsOf(bridge)).toEqual(["init_manifests", "read_company_manifest"]);
  });
});

describe("session check during a browser sign-in", () => {
  // The shell's check and the sign-in panel for the products' key, with a way to fire the check.
  const ignore = () => {};
  function Harness({ refreshTick }: { refreshTick: number }) {
    const [, setSessions] = useState<ReadonlyMap<string, Auth0SessionSummary>>(new Map());
    const [, setSessionStates] = useState<ReadonlyMap<string, SessionState>>(new Map());
    useSessionCheck({
      addDebug: ignore,
      apiUri: "https://api.quillmere.test/",
      activeConfig: builtInAuth0Config,
      retryTick: 0,
      refreshTick,
      sessionKey: "quillmere-prod",
      productSelected: true,
      signInApplies: true,
      requiredEntitlement: "grantAccess",
      selectedGameId: "quillmere-prod",
      setSessions,
      setSessionStates,
      setSignedIn: () => {},
      setDialogOpen: () => {},
      raiseRetryTick: () => {},
    });
    return (
      <Auth0Panel
        gameId="quillmere-prod"
        config={builtInAuth0Config}
        auth0Session={null}
        requiredEntitlement="grantAccess"
        isOpen
        onClose={() => {}}
        onAuthed={() => {}}
        onAuth0SessionChanged={() => {}}
      />
    );
  }

  it.each<[string, (finish: (session: unknown) => void, fail: (e: unknown) => void) => void, string]>([
    ["the sign-in completes", (finish) => finish(session({})), "auth_login_auth0"],
    ["the player cancels", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), "auth_cancel_auth0_login"],
  ])("a check due while the player is in the browser waits until %s", async (_, end, lastBefore) => {
    let finish: (session: unknown) => void = () => {};
    let fail: (e: unknown) => void = () => {};
    const bridge = new FakeBridge({
      auth_get_auth0_session: () => null,
      auth_login_auth0: () => new Promise((resolve, reject) => ((finish = resolve), (fail = reject))),
      auth_cancel_auth0_login: () => null,
    }).install();
    const commands = () => commandsOf(bridge);
    const { rerender } = render(<Harness refreshTick={0} />);
    await settle();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Log in to Quillmere Pellucine" })));
    expect(commands()).toEqual(["auth_get_auth0_session", "auth_login_auth0"]);
    rerender(<Harness refreshTick={1} />);
    rerender(<Harness refreshTick={2} />);
    await settle();
    expect(commands()).toEqual(["auth_get_auth0_session", "auth_login_auth0"]);
    await act(async () => end(finish, fail));
    await settle();
    expect(commands().slice(-2)).toEqual([lastBefore, "auth_get_auth0_session"]);
    expect(commands().filter((c) => c === "auth_get_auth0_session")).toHaveLength(2);
    await act(async () => fail("Auth0 login was cancelled"));
  });
});
