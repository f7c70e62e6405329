import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AdminTab, type AdminTabProps } from "../src/admin/AdminTab";
import { createdDate, fileNameOf, inviteCount, refreshErrorText } from "../src/admin/rules";
import { FakeBridge, removeBridge, type Handler } from "./fakeBridge";

const SESSION = "Your Quillmere Pellucine session could not be renewed. Return to the launcher and try again.";
const NO_ACCESS = "This Quillmere Pellucine account does not include card data refresh access.";
const RETRY = "Card data could not be refreshed. Try again in a moment.";

describe("admin rules", () => {
  it.each([
    ["Card refresh failed (401): expired", SESSION],
    ["notLoggedIn", SESSION],
    ["Error: UNAUTHORIZED", SESSION],
    ["Card refresh failed (403): no", NO_ACCESS],
    ["Forbidden by policy", NO_ACCESS],
    // 401 is looked for first, whatever else the text holds.
    ["Card refresh failed (403): token 401", SESSION],
    ["This Quillmere Pellucine account does not have Card Data access.", RETRY],
    ["Network error: connection refused", RETRY],
    ["Card refresh failed (500): ", RETRY],
  ])("a refresh failure %j reads as the right sentence", (error, want) => {
    expect(refreshErrorText(error)).toBe(want);
  });

  it.each([
    ["30", 25],
    ["25", 25],
    ["7", 7],
    ["1", 1],
    ["0", 1],
    ["-4", 1],
    ["2.9", 2],
    ["", 1],
    ["abc", 1],
  ])("the typed invite count %j is stored as %i", (typed, want) => {
    expect(inviteCount(typed)).toBe(want);
  });

  it.each([
    ["/home/ada/cards/card_data.csv", "card_data.csv"],
    ["C:\\Users\\ada\\cards.csv", "cards.csv"],
    ["mixed/dir\\name.csv", "name.csv"],
    ["plain.csv", "plain.csv"],
  ])("the file name of %j is %j", (path, want) => {
    expect(fileNameOf(path)).toBe(want);
  });

  it("writes a dash for a missing or unreadable creation time", () => {
    expect(createdDate(null)).toBe("—");
    expect(createdDate("not a date")).toBe("—");
    expect(createdDate("2026-03-04T10:00:00Z", "en-GB")).toBe("04/03/2026");
  });
});

describe("AdminTab", () => {
  const API = "http://games.example.test/api";
  let writes: string[];

  beforeEach(() => {
    writes = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void writes.push(text) },
    });
  });
  afterEach(() => {
    removeBridge();
    vi.useRealTimers();
  });

  const flush = () => act(async () => {});
  const show = async (commands: Record<string, Handler>, props: Partial<AdminTabProps> = {}) => {
    const bridge = new FakeBridge({ auth_get_email: () => null, ...commands }).install();
    const onRequestLogin = vi.fn();
    render(<AdminTab apiUri={API} gameId="tidewalk" isAuthed onRequestLogin={onRequestLogin} {...props} />);
    await flush();
    return { bridge, onRequestLogin };
  };
  const click = (name: string) => act(async () => fireEvent.click(screen.getByRole("button", { name })));
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const sent = (bridge: FakeBridge, command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

  describe("Card Data view", () => {
    const auth0 = { usesExternalAuthorization: true, permissions: { cardUpload: true } };

    it("draws nothing for a session without cardUpload, and a sign-in prompt while signed out", async () => {
      const { container } = render(
        <AdminTab apiUri={API} gameId="quillmere-prod" isAuthed onRequestLogin={() => {}} usesExternalAuthorization permissions={{ cardUpload: false }} />,
      );
      expect(container.innerHTML).toBe("");
      const { onRequestLogin, bridge } = await show({}, { ...auth0, isAuthed: false });
      expect(screen.getByText("Log in to Quillmere Pellucine to refresh card data.")).toBeTruthy();
      await click("Log in to Quillmere Pellucine");
      expect(onRequestLogin).toHaveBeenCalledOnce();
      expect(sent(bridge, "admin_is_authed")).toEqual([]);
    });

    it("refreshes and shows only the counts the server sent", async () => {
      const { bridge } = await show(
        { admin_reingest_quillmere_card_data: () => ({ success: true, totalCards: 412, insertedSkus: null, removedCards: 0, message: null }) },
        { ...auth0, gameId: "quillmere-prod" },
      );
      await click("Refresh card data");
      expect(sent(bridge, "admin_reingest_quillmere_card_data")).toEqual([{ apiUri: API, authGameId: "quillmere-prod" }]);
      expect(screen.getByText("Card data refreshed")).toBeTruthy();
      expect(screen.getByText("Cards:").textContent).toBe("Cards: 412");
      expect(screen.getByText("Removed cards:").textContent).toBe("Removed cards: 0");
      expect(screen.queryByText(/Updated printings/)).toBeNull();
    });

    it("maps a refresh failure and cannot refresh without an address", async () => {
      await show(
        {
          admin_reingest_quillmere_card_data: () => {
            throw "Card refresh failed (403): not allowed";
          },
        },
        auth0,
      );
      await click("Refresh card data");
      expect(screen.getByRole("alert").textContent).toBe(NO_ACCESS);
      removeBridge();
      await show({}, { ...auth0, apiUri: null });
      expect((screen.getAllByRole("button", { name: "Refresh card data" })[1] as HTMLButtonElement).disabled).toBe(true);
    });
  });

  describe("admin sign-in", () => {
    it("prefills the player's e-mail, ignores Enter without one, and signs in with the address as given", async () => {
      const { bridge } = await show({
        admin_is_authed: () => false,
        auth_get_email: () => "ada@emberwick.example.test",
        admin_login: () => null,
      });
      expect(sent(bridge, "auth_get_email")).toEqual([{ gameId: "tidewalk" }]);
      expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("ada@emberwick.example.test");
      type("Email", "");
      type("Password", "pw");
      await act(async () => fireEvent.keyDown(screen.getByLabelText("Password"), { key: "Enter" }));
      expect(sent(bridge, "admin_login")).toEqual([]);
      type("Email", "root@example.test");
      await act(async () => fireEvent.keyDown(screen.getByLabelText("Password"), { key: "Enter" }));
      expect(sent(bridge, "admin_login")).toEqual([{ apiUri: API, email: "root@example.test", password: "pw" }]);
      expect(screen.getByRole("heading", { name: "Admin Panel" })).toBeTruthy();
    });

    it("shows a refused sign-in in the danger box", async () => {
      await show({
        admin_is_authed: () => false,
        admin_login: () => {
          throw "invalidAdminCredentials";
        },
      });
      type("Email", "root@example.test");
      type("Password", "wrong");
      await click("Sign In");
      expect(screen.getByRole("alert").textContent).toBe("invalidAdminCredentials");
    });

    it.each<[string, Handler, string]>([
      ["held", () => true, "Admin Panel"],
      ["not held", () => false, "Admin Login"],
      [
        "unknown",
        () => {
          throw "Lock error: poisoned lock: another task failed inside";
        },
        "Admin Login",
      ],
    ])("opens on the panel only when a sign-in is %s", async (_, isAuthed, heading) => {
      await show({ admin_is_authed: isAuthed });
      expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
    });
  });

  describe("Admin Panel", () => {
    const panel = (commands: Record<string, Handler> = {}, props: Partial<AdminTabProps> = {}) =>
      show({ admin_is_authed: () => true, ...commands }, props);

    it("generates a clamped number of codes and copies them", async () => {
      vi.useFakeTimers();
      const { bridge } = await panel({ admin_create_invites: (a) => ({ gameId: a.gameId, invites: ["EMB-1", "EMB-2"] }) });
      const count = screen.getByLabelText("Count:") as HTMLInputElement;
      expect(count.value).toBe("5");
      fireEvent.change(count, { target: { value: "30" } });
      expect(count.value).toBe("25");
      await click("Generate");
      expect(sent(bridge, "admin_create_invites")).toEqual([{ apiUri: API, gameId: "tidewalk", count: 25 }]);
      expect(screen.getByText("Generated 2 codes")).toBeTruthy();

      await click("Copy All");
      expect(writes).toEqual(["EMB-1\nEMB-2"]);
      expect(screen.getByRole("button", { name: "Copied!" })).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(1999));
      expect(screen.getByRole("button", { name: "Copied!" })).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(screen.getByRole("button", { name: "Copy All" })).toBeTruthy();

      await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Copy" })[1]));
      expect(writes).toEqual(["EMB-1\nEMB-2", "EMB-2"]);
      expect(screen.getAllByRole("button", { name: /^Cop/ }).map((b) => b.textContent)).toEqual(["Copy All", "Copy", "Copied"]);
    });

    it("lists invites only on Refresh, with their status", async () => {
      const { bridge } = await panel({
        admin_list_invites: () => [
          { code: "A1", gameId: null, assignedEmail: "x@example.test", createdAt: null, usedAt: "2026-01-01", usedByAccountId: "u" },
          { code: "B2", gameId: null, assignedEmail: null, createdAt: null, usedAt: null, usedByAccountId: null },
        ],
      });
      expect(screen.getByText("Click Refresh to load invite codes.")).toBeTruthy();
      expect(sent(bridge, "admin_list_invites")).toEqual([]);
      fireEvent.click(screen.getByLabelText("Include used"));
      await click("Refresh");
      expect(sent(bridge, "admin_list_invites")).toEqual([{ apiUri: API, gameId: "tidewalk", includeUsed: true }]);
      const rows = screen.getAllByRole("row").map((r) => Array.from(r.children, (c) => c.textContent));
      expect(rows).toEqual([
        ["Code", "Assigned Email", "Status", "Created"],
        ["A1", "x@example.test", "Used", "—"],
        ["B2", "—", "Available", "—"],
      ]);
    });

    it("grants the tab's game and revokes by name, keeping the list when a change fails", async () => {
      let entitlements = ["beta"];
      const { bridge } = await panel({
        admin_get_entitlements: (a) => ({ email: `${a.email}`.toLowerCase(), entitlements }),
        admin_grant_entitlement: (a) => {
          entitlements = [...entitlements, `${a.gameId}`];
          return { email: a.email, gameId: a.gameId, granted: true, revoked: null, entitlements };
        },
        admin_revoke_entitlement: () => {
          throw "Revoke entitlement failed (403): no";
        },
      });
      type("Player Email", "Ada@Example.test");
      await click("Lookup");
      expect(screen.getByText("Entitlements for ada@example.test:")).toBeTruthy();
      await click("Grant Access");
      expect(sent(bridge, "admin_grant_entitlement")).toEqual([{ apiUri: API, email: "ada@example.test", gameId: "tidewalk" }]);
      expect(screen.queryByText("No tidewalk entitlement")).toBeNull();
      await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Revoke" })[0]));
      expect(sent(bridge, "admin_revoke_entitlement")).toEqual([{ apiUri: API, email: "ada@example.test", gameId: "beta" }]);
      expect(screen.getByRole("alert").textContent).toBe("Revoke entitlement failed (403): no");
      expect(screen.getAllByRole("button", { name: "Revoke" })).toHaveLength(2);
    });

    it("sends a lookup even without an address, and shows the refusal", async () => {
      const { bridge } = await panel(
        {
          admin_get_entitlements: (a) => {
            if (a.apiUri === null) throw "invalid args `apiUri` for command `admin_get_entitlements`";
            return { email: "", entitlements: [] };
          },
        },
        { apiUri: null },
      );
      await click("Lookup");
      expect(sent(bridge, "admin_get_entitlements")).toEqual([{ apiUri: null, email: "" }]);
      expect(screen.getByRole("alert").textContent).toBe("invalid args `apiUri` for command `admin_get_entitlements`");
    });

    it("promotes a trimmed e-mail and clears the answer on typing", async () => {
      const { bridge } = await panel({ admin_promote_user: (a) => ({ email: a.email, role: "admin", alreadyAdmin: false }) });
      const field = screen.getByLabelText("Manage Admins") as HTMLInputElement;
      fireEvent.change(field, { target: { value: "   " } });
      expect((screen.getByRole("button", { name: "Promote" }) as HTMLButtonElement).disabled).toBe(true);
      fireEvent.change(field, { target: { value: "  bo@example.test " } });
      await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
      expect(sent(bridge, "admin_promote_user")).toEqual([{ apiUri: API, email: "bo@example.test" }]);
      expect(screen.getByText("has been promoted to admin.", { exact: false }).textContent).toBe(
        "bo@example.test has been promoted to admin.",
      );
      expect(field.value).toBe("");
      fireEvent.change(field, { target: { value: "c" } });
      expect(screen.queryByText(/promoted/)).toBeNull();
    });

    it("uploads the chosen CSV with the partial flag", async () => {
      const { bridge } = await panel({
        "plugin:dialog|open": () => "/home/ada/data/cards.csv",
        admin_upload_card_data: () => ({ success: false, totalCards: 3, insertedSkus: 2, removedCards: null, message: "merged" }),
      });
      expect((screen.getByRole("button", { name: "Upload" }) as HTMLButtonElement).disabled).toBe(true);
      await click("Select CSV");
      // The chooser's module loads on first use.
      expect(await screen.findByText("cards.csv")).toBeTruthy();
      expect(sent(bridge, "plugin:dialog|open")).toEqual([
        { options: { multiple: false, title: "Select card data CSV", filters: [{ name: "CSV Files", extensions: ["csv"] }] } },
      ]);
      fireEvent.click(screen.getByLabelText("Partial update (merge, don't replace all)"));
      await click("Upload");
      expect(sent(bridge, "admin_upload_card_data")).toEqual([
        { apiUri: API, filePath: "/home/ada/data/cards.csv", partialUpdate: true },
      ]);
      expect(screen.getByText("Upload successful")).toBeTruthy();
      expect(screen.getByText("Total cards:").textContent).toBe("Total cards: 3");
      expect(screen.getByText("merged")).toBeTruthy();
    });

    it("signs out even when the native side fails, keeping a lookup but not the codes", async () => {
      let held = true;
      await panel({
        admin_is_authed: () => held,
        admin_logout: () => {
          held = false;
          throw "Lock error: poisoned lock: another task failed inside";
        },
        admin_login: () => null,
        admin_create_invites: () => ({ gameId: "tidewalk", invites: ["EMB-1"] }),
        admin_get_entitlements: () => ({ email: "ada@example.test", entitlements: [] }),
      });
      await click("Generate");
      await click("Lookup");
      await click("Sign Out Admin");
      expect(screen.getByRole("heading", { name: "Admin Login" })).toBeTruthy();
      type("Email", "root@example.test");
      type("Password", "pw");
      await click("Sign In");
      expect(screen.getByText("Entitlements for ada@example.test:")).toBeTruthy();
      expect(screen.getByText("No entitlements")).toBeTruthy();
      expect(screen.queryByText(/Generated/)).toBeNull();
    });
  });
});
