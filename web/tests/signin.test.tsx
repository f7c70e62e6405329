import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { checkForm, signInErrorText, type FormMode } from "../src/signin/formRules";
import { gameServerSessionCheck } from "../src/signin/gameServerSessionCheck";
import { SignInDialog } from "../src/signin/SignInDialog";
import { FakeBridge, removeBridge, type Handler } from "./fakeBridge";

describe("form checks", () => {
  it.each<[string, FormMode, string, string, string, string | null]>([
    ["an e-mail without @", "login", "ada.example.com", "secret1", "", "invalidEmail"],
    ["the e-mail is checked before the password", "login", "ada", "", "", "invalidEmail"],
    ["a password of 5 characters", "login", "ada@x", "12345", "", "passwordTooShort"],
    ["six characters are enough", "login", "ada@x", "123456", "", null],
    ["six emoji are six characters", "login", "ada@x", "🂡🂢🂣🂤🂥🂦", "", null],
    ["no invite code needed to log in", "login", "ada@x", "123456", "", null],
    ["an invite code of spaces", "signup", "ada@x", "123456", "   ", "invalidInviteCode"],
    ["an invite code", "signup", "ada@x", "123456", " INV-1 ", null],
  ])("%s", (_, mode, email, password, inviteCode, want) => {
    expect(checkForm(mode, { email, password, inviteCode })).toBe(want);
  });

  it.each([
    ["noEntitlement", "You do not have access to this game."],
    ["Error: gameIdRequired", "Login configuration error. Please update your launcher."],
    ["Error:   invalidCredentials", "invalidCredentials"],
    ["Network error: connection refused", "Network error: connection refused"],
    ["signupFailed", "signupFailed"],
  ])("shows %s as %s", (error, want) => {
    expect(signInErrorText(error)).toBe(want);
  });
});

describe("GameServerSignInForm", () => {
  afterEach(removeBridge);

  const open = (commands: Record<string, Handler> = {}, apiUri = "https://play.example.test//") => {
    const bridge = new FakeBridge(commands).install();
    const onAuthed = vi.fn(() => new Promise<void>(() => {}));
    const onClose = vi.fn();
    render(
      <SignInDialog isOpen gameId="fluxmoren-playtest" apiUri={apiUri} auth0Config={null} onAuthed={onAuthed} onClose={onClose} />,
    );
    return { bridge, onAuthed, onClose };
  };
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const submit = async () => {
    await act(async () => fireEvent.click(document.querySelector("button[type=submit]") as HTMLButtonElement));
  };

  it("refuses a bad e-mail without calling native code and shows the server without its scheme", async () => {
    const { bridge } = open();
    expect(screen.getByRole("dialog", { name: "Log in" })).toBeTruthy();
    expect(screen.getByText("Server: play.example.test")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("Email"));
    type("Email", "ada");
    type("Password", "whatever");
    await submit();
    expect(screen.getByRole("alert").textContent).toBe("invalidEmail");
    expect(bridge.calls).toEqual([]);
  });

  it("registers with the invite code trimmed, against the address without trailing slashes", async () => {
    const { bridge, onAuthed, onClose } = open({ auth_signup: () => "token" });
    fireEvent.click(screen.getByRole("button", { name: "Register" }));
    expect(screen.getByRole("dialog", { name: "Create your account" })).toBeTruthy();
    type("Email", "ada@example.com");
    type("Password", "hunter22");
    type("Invite code", "  INV-42 ");
    await submit();
    expect(bridge.calls).toEqual([
      {
        command: "auth_signup",
        args: { apiUri: "https://play.example.test", email: "ada@example.com", password: "hunter22", inviteCode: "INV-42", gameId: "fluxmoren-playtest" },
      },
    ]);
    // onAuthed is not waited for: the dialog closes while the refresh runs.
    expect(onAuthed).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("shows a refused log-in and stays open with the fields as typed", async () => {
    const { onClose } = open({
      auth_login: () => {
        throw "noEntitlement";
      },
    });
    type("Email", "ada@example.com");
    type("Password", "hunter22");
    await submit();
    expect(screen.getByRole("alert").textContent).toBe("You do not have access to this game.");
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("ada@example.com");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("is busy while a log-in runs: fields, mode buttons and close do nothing", async () => {
    let answer: (v: unknown) => void = () => {};
    const { onClose } = open({ auth_login: () => new Promise((resolve) => (answer = resolve)) });
    type("Email", "ada@example.com");
    type("Password", "hunter22");
    await submit();
    expect(screen.getByRole("button", { name: "Working…" }).hasAttribute("disabled")).toBe(true);
    expect((screen.getByLabelText("Email") as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Close" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Register" }));
    fireEvent.click(document.querySelector(".signin-backdrop")!);
    expect(screen.getByRole("dialog", { name: "Log in" })).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => answer("token"));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each<[string, string, string]>([
    ["quillmere-dev", "Quillmere Pellucine unavailable", "Quillmere Pellucine isn’t available right now. Try again later."],
    ["fluxmoren-playtest", "Login unavailable", "This launcher does not have a valid authentication server configuration."],
  ])("without an API address %s gets a notice, never the form", (gameId, title, text) => {
    render(<SignInDialog isOpen gameId={gameId} apiUri={null} auth0Config={null} onAuthed={() => {}} onClose={() => {}} />);
    expect(screen.getByRole("dialog", { name: title }).textContent).toContain(text);
    expect(screen.queryByLabelText("Email")).toBeNull();
  });
});

describe("gameServerSessionCheck", () => {
  const run = async (commands: Record<string, Handler>, logoutOnFailure = false, current = () => true) => {
    const bridge = new FakeBridge(commands);
    const log: string[] = [];
    await gameServerSessionCheck("fluxmoren-playtest", "https://play.test", {
      invoke: (name, args) => bridge.invoke(name, args),
      addDebug: (line) => log.push(`debug ${line}`),
      setSignedIn: (v) => log.push(`signedIn ${v}`),
      openDialog: () => log.push("dialog"),
      isCurrent: current,
      logoutOnFailure,
    });
    return { log, commands: bridge.calls.map((c) => c.command) };
  };
  const refuse = (text: string) => () => {
    throw text;
  };

  it.each<[string, Record<string, Handler>, boolean, string[], string[]]>([
    ["no token: the dialog opens at once", { auth_has_token: () => false }, false, ["auth_has_token"], ["signedIn false", "dialog"]],
    [
      "a player record signs in",
      { auth_has_token: () => true, auth_get_player: () => ({ email: "ada@x" }) },
      false,
      ["auth_has_token", "auth_get_player"],
      ["signedIn true"],
    ],
    [
      "a refused token in the simple shell is only logged",
      { auth_has_token: () => true, auth_get_player: refuse("unauthorized") },
      false,
      ["auth_has_token", "auth_get_player"],
      ["debug Auth check failed for fluxmoren-playtest: unauthorized", "signedIn false", "dialog"],
    ],
    [
      "a refused token in the entitlement-aware shell is removed, even when removing fails",
      { auth_has_token: () => true, auth_get_player: refuse("unauthorized"), auth_logout: refuse("Failed to remove auth token: busy") },
      true,
      ["auth_has_token", "auth_get_player", "auth_logout"],
      ["debug Auth check failed for fluxmoren-playtest: unauthorized", "signedIn false", "dialog"],
    ],
  ])("%s", async (_, commands, logout, wantCommands, wantLog) => {
    const { log, commands: sent } = await run(commands, logout);
    expect(sent).toEqual(wantCommands);
    expect(log).toEqual(wantLog);
  });

  it("drops the answers of a superseded run", async () => {
    const { log } = await run({ auth_has_token: () => true, auth_get_player: refuse("unauthorized") }, true, () => false);
    expect(log).toEqual([]);
  });
});
