// Download-progress payloads as the native worker sends them, and a way to send them.
import { act } from "@testing-library/react";
import type { DownloadProgress } from "../src/downloads/DownloadTracker";
import type { FakeBridge } from "./fakeBridge";

export function progress(id: string, status: string, extra: Partial<DownloadProgress> = {}): DownloadProgress {
  return {
    id,
    game_id: "brenvik",
    url: "http://127.0.0.1/b.zip",
    filename: "b.zip",
    install_dir: "/games",
    platform: "linux",
    status,
    percentage: 0,
    game_name: "Brenvik",
    version: "1.0.0",
    ...extra,
  };
}

/** Sends a payload to every download-progress subscriber the page holds. */
export function emit(bridge: FakeBridge, payload: unknown): void {
  const handlers = bridge.calls
    .filter((c) => c.command === "plugin:event|listen" && c.args.event === "download-progress")
    .map((c) => c.args.handler as number);
  act(() => handlers.forEach((h) => bridge.deliver(h, { event: "download-progress", id: 0, payload })));
}
