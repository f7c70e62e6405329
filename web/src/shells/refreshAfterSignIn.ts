import { invokeCommand } from "../runtime/bridge";
import type { LauncherRuntime } from "../runtime/runtime";

/** After a sign-in the manifests may differ for this account: refresh them, then reload. */
export async function refreshAfterSignIn(runtime: Pick<LauncherRuntime, "reloadManifest">): Promise<void> {
  try {
    await invokeCommand("force_refresh_all_manifests");
  } catch {
    // The reload still shows whatever the launcher has.
  }
  await runtime.reloadManifest();
}
