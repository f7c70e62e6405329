// The dialogs from the keyboard: Escape closes unless busy, Tab wraps inside, the focus starts on
// the first field and goes back to the button that opened the dialog. And a browser sign-in is
// cancelled however its panel goes away.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState, type ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Auth0Panel } from "../src/auth0/Auth0Panel";
import { builtInAuth0Config } from "../src/auth0/builtInConfig";
import { tabStops } from "../src/presentation/useModalDialog";
import { SignInDialog } from "../src/signin/SignInDialog";
import { UpdateModal, type UpdateModalProps } from "../src/updater/UpdateModal";
import { session } from "./auth0Fixtures";
import { FakeBridge, removeBridge } from "./fakeBridge";

afterEach(removeBridge);

const config = { ...builtInAuth0Config };
const dialog = () => screen.getByRole("dialog");
const press = (key: string, shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key, shiftKey });
// What a player reads on an element: its label, or its text.
const nameOf = (el: Element | null) =>
  (el as HTMLInputElement | null)?.labels?.[0]?.querySelector("span")?.textContent ?? el?.getAttribute("aria-label") ?? el?.textContent;

const updateProps = (phase: UpdateModalProps["phase"]): UpdateModalProps => ({
  phase,
  version: "0.0.63",
  progress: null,
  downloadedBytes: 0,
  totalBytes: null,
  installed: false,
  restartError: null,
  themeClassName: "theme-quillmere",
  onRestart: () => {},
  onDismiss: () => {},
});

// Each dialog as the shells draw it, behind a button that opens it, as a player meets it.
type Open = (onClose: () => void) => ReactElement;
const dialogs: [string, Open, string][] = [
  [
    "the game server's sign-in",
    (onClose) => <SignInDialog isOpen gameId="tidewalk" apiUri="https://play.test" auth0Config={null} onClose={onClose} onAuthed={() => {}} />,
    "Email",
  ],
  [
    "the notice of a game with nowhere to sign in",
    (onClose) => <SignInDialog isOpen gameId="tidewalk" apiUri={null} auth0Config={null} onClose={onClose} onAuthed={() => {}} />,
    "Close",
  ],
  [
    "the signed-out Pellucine panel",
    (onClose) => <Pellucine onClose={onClose} />,
    "Log in to Quillmere Pellucine",
  ],
  [
    "the account panel",
    (onClose) => <Pellucine onClose={onClose} signedIn />,
    "Sign out",
  ],
];

function Pellucine({ onClose, signedIn = false }: { onClose: () => void; signedIn?: boolean }) {
  return (
    <Auth0Panel
      gameId="quillmere-prod"
      config={config}
      auth0Session={signedIn ? session({}) : null}
      requiredEntitlement="grantAccess"
      isOpen
      onClose={onClose}
      onAuthed={() => {}}
      onAuth0SessionChanged={() => {}}
    />
  );
}

function Opener({ open }: { open: Open }) {
  const [isOpen, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Account
      </button>
      {isOpen && open(() => setOpen(false))}
    </>
  );
}

describe.each(dialogs)("%s", (_, open, first) => {
  it("takes the focus to its first field, wraps Tab inside, and Escape gives it back to the opener", () => {
    new FakeBridge().install();
    render(<Opener open={open} />);
    const account = screen.getByRole("button", { name: "Account" });
    account.focus();
    fireEvent.click(account);
    const stops = tabStops(dialog());
    expect(nameOf(document.activeElement)).toBe(first);

    stops.at(-1)!.focus();
    press("Tab");
    expect(document.activeElement).toBe(stops[0]);
    press("Tab", true);
    expect(document.activeElement).toBe(stops.at(-1));
    // Focus lost to the page's body (a field disabled while busy) comes back on Tab.
    (document.activeElement as HTMLElement).blur();
    press("Tab");
    expect(document.activeElement).toBe(stops[0]);

    press("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(account);
  });
});

// The session check opens the sign-in by itself, with the focus on nothing; closed, it leaves the
// focus where a player goes on from.
function OpenedByItself({ account }: { account: boolean }) {
  const [isOpen, setOpen] = useState(true);
  return (
    <>
      <header>
        <button type="button">Update</button>
        {account && (
          <button type="button" data-focus-home>
            Log in
          </button>
        )}
      </header>
      <main>
        <button type="button">Install Game</button>
      </main>
      {isOpen && <SignInDialog isOpen gameId="tidewalk" apiUri="https://play.test" auth0Config={null} onClose={() => setOpen(false)} onAuthed={() => {}} />}
    </>
  );
}

describe("a dialog with no opener", () => {
  it.each([
    { shown: "with", account: true, want: "Log in" },
    { shown: "without", account: false, want: "Install Game" },
  ])("on Escape gives the focus, $shown an account button, to $want", ({ account, want }) => {
    new FakeBridge().install();
    render(<OpenedByItself account={account} />);
    expect(nameOf(document.activeElement)).toBe("Email");
    press("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement?.textContent).toBe(want);
  });
});

describe("a busy dialog", () => {
  it("keeps the game server's form open on Escape while it signs in", async () => {
    new FakeBridge({ auth_login: () => new Promise(() => {}) }).install();
    const onClose = vi.fn();
    render(<SignInDialog isOpen gameId="tidewalk" apiUri="https://play.test" auth0Config={null} onClose={onClose} onAuthed={() => {}} />);
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ada@example.com" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "hunter22" } });
    await act(async () => fireEvent.submit(dialog().querySelector("form")!));
    expect(screen.getByRole("button", { name: "Working…" })).toBeTruthy();
    press("Escape");
    fireEvent.click(dialog().querySelector(".signin-backdrop")!);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("keeps the update dialog in every phase: it has no way out but Okay", () => {
    const { rerender } = render(<UpdateModal {...updateProps("downloading")} />);
    expect(document.activeElement).toBe(dialog());
    press("Escape");
    press("Tab");
    expect(document.activeElement).toBe(dialog());
    rerender(<UpdateModal {...updateProps("ready")} />);
    expect(document.activeElement?.textContent).toBe("Okay");
    press("Escape");
    press("Tab");
    expect(document.activeElement?.textContent).toBe("Okay");
    expect(dialog().dataset.updatePhase).toBe("ready");
  });

  it("leaves the update dialog on top and in charge of the keys when a sign-in opens after it", () => {
    new FakeBridge().install();
    const onClose = vi.fn();
    render(
      <>
        <UpdateModal {...updateProps("ready")} />
        <SignInDialog isOpen gameId="tidewalk" apiUri="https://play.test" auth0Config={null} onClose={onClose} onAuthed={() => {}} />
      </>,
    );
    expect(document.activeElement?.textContent).toBe("Okay");
    press("Escape");
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("a browser sign-in waiting in the Pellucine panel", () => {
  const panel = (over: object = {}) => (
    <Auth0Panel
      gameId="quillmere-prod"
      config={config}
      auth0Session={null}
      requiredEntitlement="grantAccess"
      isOpen
      onClose={() => {}}
      onAuthed={() => {}}
      onAuth0SessionChanged={() => {}}
      {...over}
    />
  );

  type Change = (view: { rerender: (ui: ReactElement) => void; unmount: () => void }, panel: (p: object) => ReactElement) => void;
  it.each<[string, Change, number]>([
    ["Escape, which is the panel's Cancel then", () => press("Escape"), 1],
    ["the shell closing the dialog (a session check)", ({ rerender }, panel) => rerender(panel({ isOpen: false })), 1],
    ["another game taking the panel", ({ rerender }, panel) => rerender(panel({ gameId: "quillmere-dev" })), 1],
    ["the panel leaving the page", ({ unmount }) => unmount(), 1],
    ["nothing: the sign-in goes on", () => {}, 0],
  ])("is cancelled natively by %s", async (_, change, cancels) => {
    const bridge = new FakeBridge({ auth_login_auth0: () => new Promise(() => {}), auth_cancel_auth0_login: () => null }).install();
    const view = render(panel());
    await act(async () => fireEvent.click(within(dialog()).getByRole("button", { name: "Log in to Quillmere Pellucine" })));
    act(() => change(view, panel));
    const cancelled = bridge.calls.filter((c) => c.command === "auth_cancel_auth0_login");
    expect(cancelled).toEqual(Array.from({ length: cancels }, () => ({ command: "auth_cancel_auth0_login", args: { gameId: "quillmere-prod" } })));
  });

  it("is not cancelled once it has finished", async () => {
    const bridge = new FakeBridge({ auth_login_auth0: () => session({}) }).install();
    const onClose = vi.fn();
    const { unmount } = render(panel({ onClose }));
    await act(async () => fireEvent.click(within(dialog()).getByRole("button", { name: "Log in to Quillmere Pellucine" })));
    expect(onClose).toHaveBeenCalledOnce();
    unmount();
    expect(bridge.calls.map((c) => c.command)).toEqual(["auth_login_auth0"]);
  });
});
