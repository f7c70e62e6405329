import { afterEach, describe, expect, it, vi } from "vitest";
import { bodyCallsAvailable, Channel, closeResource, errorText, invokeCommand, invokeCommandWithBody, listenEvent } from "../src/runtime/bridge";
import { BRIDGE_MISSING } from "../src/runtime/texts";
import { FakeBridge, removeBridge } from "./fakeBridge";

afterEach(removeBridge);

describe("invokeCommand", () => {
  it("sends the name and arguments and resolves with the result", async () => {
    const bridge = new FakeBridge({ get_install_directory: (args) => `/games/${args.gameId}` }).install();
    await expect(invokeCommand("get_install_directory", { gameId: "quillmere-prod" })).resolves.toBe(
      "/games/quillmere-prod",
    );
    expect(bridge.calls).toEqual([{ command: "get_install_directory", args: { gameId: "quillmere-prod" } }]);
  });

  it.each([
    ["a native text stays exactly as sent", "notLoggedIn", "notLoggedIn"],
    ["a code and sentence keep their colon", "durableSessionUnavailable:Quillmere Pellucine session could not be saved", "durableSessionUnavailable:Quillmere Pellucine session could not be saved"],
    ["a page error reads as type and message", new TypeError("x is not a function"), "TypeError: x is not a function"],
    ["a parse failure keeps its type name", new SyntaxError("Unexpected token"), "SyntaxError: Unexpected token"],
  ])("rejects with the text form: %s", async (_, thrown, want) => {
    new FakeBridge({
      fails: () => {
        throw thrown;
      },
    }).install();
    await expect(invokeCommand("fails")).rejects.toBe(want);
  });

  it("rejects an unknown command with the dispatcher's text, and a missing bridge with its own", async () => {
    new FakeBridge().install();
    await expect(invokeCommand("no_such_command")).rejects.toBe("Command no_such_command not found");
    removeBridge();
    await expect(invokeCommand("read_company_manifest")).rejects.toBe(BRIDGE_MISSING);
  });

  it.each([
    [{ name: "AbortError", message: "cancelled" }, "AbortError: cancelled"],
    [42, "42"],
    [null, "null"],
    [Object.create(null), "[object Object]"],
  ])("errorText(%o) is %s", (value, want) => {
    expect(errorText(value)).toBe(want);
  });
});

describe("invokeCommandWithBody", () => {
  const ascii = (text: string) => new TextEncoder().encode(text);
  it.each([
    ["text", "QUJD"],
    ["ASCII bytes", ascii("QUJD")],
  ])("sends %s as the request body where the shell can, else in the arguments", async (_, body) => {
    const bridge = new FakeBridge({ save: (args) => `saved ${JSON.stringify(args)}` }).install();
    expect(bodyCallsAvailable()).toBe(false);
    await expect(invokeCommandWithBody("save", { piece: "next" }, "data", body)).resolves.toBe('saved {"piece":"next","data":"QUJD"}');
    const bodies: unknown[][] = [];
    Object.assign(bridge, { invokeBody: async (...call: unknown[]) => (bodies.push(call), "sent") });
    expect(bodyCallsAvailable()).toBe(true);
    await expect(invokeCommandWithBody("save", { piece: "next" }, "data", body)).resolves.toBe("sent");
    // Bytes are not made text on the way.
    expect(bodies).toEqual([["save", { piece: "next" }, "data", body]]);
    expect(bodies[0][3]).toBe(body);
    expect(bridge.calls).toHaveLength(1);
  });
});

describe("Channel", () => {
  const messages = ["a", "b", "c", "d"];
  it.each([
    [[0, 1, 2, 3]],
    [[3, 2, 1, 0]],
    [[1, 0, 3, 2]],
    [[2, 0, 3, 1]],
  ])("hands messages on in index order when they arrive as %j", (arrival) => {
    const bridge = new FakeBridge().install();
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    for (const index of arrival) bridge.deliver(channel.id, { index, message: messages[index] });
    expect(seen).toEqual(messages);
  });

  it("holds early messages until the gap is filled and drops repeats", () => {
    const bridge = new FakeBridge().install();
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    bridge.deliver(channel.id, { index: 1, message: "b" });
    bridge.deliver(channel.id, { index: 2, message: "c" });
    expect(seen).toEqual([]);
    bridge.deliver(channel.id, { index: 0, message: "a" });
    bridge.deliver(channel.id, { index: 1, message: "b again" });
    expect(seen).toEqual(["a", "b", "c"]);
  });

  it("keeps delivering after a handler throws, and says so on the console", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = new FakeBridge().install();
    const seen: number[] = [];
    const channel = new Channel<number>((m) => {
      seen.push(m);
      if (m === 0) throw new Error("boom");
    });
    bridge.deliver(channel.id, { index: 1, message: 1 });
    bridge.deliver(channel.id, { index: 0, message: 0 });
    expect(seen).toEqual([0, 1]);
    expect(logged).toHaveBeenCalledWith("[bridge] channel handler failed: Error: boom");
  });

  it("travels in arguments as its channel reference and unregisters on close", async () => {
    const bridge = new FakeBridge({ "plugin:updater|download": () => null }).install();
    const channel = new Channel();
    await invokeCommand("plugin:updater|download", { onEvent: channel, rid: 7 });
    expect(bridge.calls[0].args).toEqual({ onEvent: `__CHANNEL__:${channel.id}`, rid: 7 });
    channel.close();
    expect(bridge.has(channel.id)).toBe(false);
  });
});

describe("listenEvent", () => {
  it("subscribes, receives payloads in emit order and unsubscribes once", async () => {
    const bridge = new FakeBridge({ "plugin:event|listen": () => 5, "plugin:event|unlisten": () => null }).install();
    const payloads: unknown[] = [];
    const unlisten = await listenEvent<{ status: string }>("download-progress", (e) => payloads.push(e.payload));
    const { handler } = bridge.calls[0].args as { handler: number };
    expect(bridge.calls[0]).toEqual({
      command: "plugin:event|listen",
      args: { event: "download-progress", target: { kind: "Any" }, handler },
    });
    for (const status of ["downloading", "extracting", "completed"])
      bridge.deliver(handler, { event: "download-progress", id: 5, payload: { status } });
    expect(payloads).toEqual([{ status: "downloading" }, { status: "extracting" }, { status: "completed" }]);

    await unlisten();
    await unlisten();
    expect(bridge.calls.slice(1)).toEqual([
      { command: "plugin:event|unlisten", args: { event: "download-progress", eventId: 5 } },
    ]);
    expect(bridge.has(handler)).toBe(false);
  });

  it("releases its callback when the listen call is refused", async () => {
    const bridge = new FakeBridge({
      "plugin:event|listen": () => {
        throw "event.listen not allowed";
      },
    }).install();
    await expect(listenEvent("download-progress", () => {})).rejects.toBe("event.listen not allowed");
    expect(bridge.has(1)).toBe(false);
  });
});

it("closeResource sends the resource id", async () => {
  const bridge = new FakeBridge({ "plugin:resources|close": () => null }).install();
  await closeResource(12);
  expect(bridge.calls).toEqual([{ command: "plugin:resources|close", args: { rid: 12 } }]);
});
