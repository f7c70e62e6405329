// Page side of the shell bridge. The shell injects window.__LAUNCHER_BRIDGE__ before the page
// runs; everything the page asks of native code or of the shell's plugins goes through here.
import { BRIDGE_MISSING, CHANNEL_HANDLER_FAILED } from "./texts";

export interface LauncherBridge {
  invoke(command: string, args?: object): Promise<unknown>;
  /** The same call with its text argument `bodyArg`, as text or its ASCII bytes, sent as a request body. */
  invokeBody?(command: string, args: object, bodyArg: string, body: string | Uint8Array): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __LAUNCHER_BRIDGE__?: LauncherBridge;
  }
}

export type CommandArgs = Record<string, unknown>;

/** The text form of a failure: native errors are texts already; page errors read "Type: message". */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (error !== null && typeof error === "object") {
    const { name, message } = error as { name?: unknown; message?: unknown };
    if (typeof message === "string") return typeof name === "string" ? `${name}: ${message}` : message;
  }
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}

function bridge(): LauncherBridge {
  const b = typeof window === "undefined" ? undefined : window.__LAUNCHER_BRIDGE__;
  if (!b) throw BRIDGE_MISSING;
  return b;
}

/**
 * Calls a native command or a "plugin:<plugin>|<cmd>" command. Resolves with the JSON result;
 * rejects with a text, so callers can compare codes directly (e === "notLoggedIn").
 */
export async function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  try {
    return (await bridge().invoke(name, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

/** Whether invokeCommandWithBody sends its long argument as a request body. */
export function bodyCallsAvailable(): boolean {
  return typeof window !== "undefined" && typeof window.__LAUNCHER_BRIDGE__?.invokeBody === "function";
}

const ascii = new TextDecoder("latin1");
/**
 * invokeCommand with one long text argument, `bodyArg`, given as text or as its ASCII bytes.
 * Where the shell can, it travels as a request body, neither copied into the call's JSON nor
 * parsed out of it again, and bytes as they are; otherwise it goes in the arguments as usual.
 */
export async function invokeCommandWithBody<T = unknown>(name: string, args: CommandArgs, bodyArg: string, body: string | Uint8Array): Promise<T> {
  try {
    const b = bridge();
    if (b.invokeBody) return (await b.invokeBody(name, args, bodyArg, body)) as T;
    return (await b.invoke(name, { ...args, [bodyArg]: typeof body === "string" ? body : ascii.decode(body) })) as T;
  } catch (error) {
    throw errorText(error);
  }
}

interface ChannelPacket<T> {
  index: number;
  message: T;
}

/**
 * A streamed argument. The shell numbers its messages from 0; they may arrive out of order,
 * so early ones wait until every message before them has been handed on.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private next = 0;
  private readonly early = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = bridge().transformCallback((value) => this.receive(value));
  }

  private receive(value: unknown): void {
    const packet = value as ChannelPacket<T> | null;
    if (!packet || !Number.isInteger(packet.index) || packet.index < this.next) return;
    this.early.set(packet.index, packet.message);
    while (this.early.has(this.next)) {
      const message = this.early.get(this.next) as T;
      this.early.delete(this.next);
      this.next += 1;
      try {
        this.onmessage(message);
      } catch (error) {
        // One failing handler call must not stall the messages queued behind it.
        console.error(CHANNEL_HANDLER_FAILED + errorText(error));
      }
    }
  }

  close(): void {
    bridge().unregisterCallback(this.id);
  }

  /** How the channel travels inside command arguments. */
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export interface LauncherEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

/** Subscribes to a native event; the returned function ends the subscription (once). */
export async function listenEvent<T = unknown>(
  event: string,
  handler: (event: LauncherEvent<T>) => void,
): Promise<Unlisten> {
  const b = bridge();
  const handlerId = b.transformCallback((value) => handler(value as LauncherEvent<T>));
  let eventId: number;
  try {
    eventId = await invokeCommand<number>("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    });
  } catch (error) {
    b.unregisterCallback(handlerId);
    throw error;
  }
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    b.unregisterCallback(handlerId);
    await invokeCommand("plugin:event|unlisten", { event, eventId });
  };
}

/** Releases a resource id handed out by a plugin. */
export function closeResource(rid: number): Promise<void> {
  return invokeCommand<void>("plugin:resources|close", { rid });
}
