// A stand-in for the bridge the shell injects: commands answer from a table, unknown names
// are refused the way the native dispatcher refuses them.
import type { LauncherBridge } from "../src/runtime/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export class FakeBridge implements LauncherBridge {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  private readonly callbacks = new Map<number, { fn: (value: unknown) => void; once: boolean }>();
  private nextId = 1;

  constructor(private readonly handlers: Record<string, Handler> = {}) {}

  on(command: string, handler: Handler): this {
    this.handlers[command] = handler;
    return this;
  }

  async invoke(command: string, args: object = {}): Promise<unknown> {
    // Arguments cross the bridge as JSON, as they do in the window.
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    this.calls.push({ command, args: sent });
    const handler = this.handlers[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(sent);
  }

  transformCallback(fn: (value: unknown) => void, once = false): number {
    const id = this.nextId++;
    this.callbacks.set(id, { fn, once });
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  deliver(id: number, value: unknown): void {
    const callback = this.callbacks.get(id);
    if (!callback) return;
    if (callback.once) this.callbacks.delete(id);
    callback.fn(value);
  }

  has(id: number): boolean {
    return this.callbacks.has(id);
  }

  install(): this {
    window.__LAUNCHER_BRIDGE__ = this;
    return this;
  }
}

export function removeBridge(): void {
  delete window.__LAUNCHER_BRIDGE__;
}
