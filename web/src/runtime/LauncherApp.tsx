// Root of the page: boots the company manifest, keeps the runtime and renders the shell of the
// chosen presentation beside the "Powered by" badge.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { withDebugLine } from "../console/debugLines";
import { isDebugConsoleKey } from "../console/keySequence";
import { PoweredByBadge } from "../presentation/PoweredByBadge";
import { resolvePresentation } from "../presentation/presentations";
import { EntitlementAwareShell } from "../shells/EntitlementAwareShell";
import { SimpleShell } from "../shells/SimpleShell";
import { bootLauncher, companyNameOf, findGame, reloadCompanyManifest } from "./boot";
import { invokeCommand } from "./bridge";
import type { CompanyManifest } from "./manifest";
import type { LauncherRuntime } from "./runtime";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function LauncherApp() {
  const [manifest, setManifest] = useState<CompanyManifest | null>(null);
  const [selectedGameId, setSelectedGameIdState] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [debugInfo, setDebugInfo] = useState<string[]>([]);
  const [isConsoleOpen, setIsConsoleOpen] = useState(false);
  // The reload needs the selection at the moment it starts, not the one of its render.
  const selectedRef = useRef<string | null>(null);
  const booted = useRef(false);

  const setSelectedGameId = useCallback((id: string | null) => {
    selectedRef.current = id;
    setSelectedGameIdState(id);
  }, []);

  const addDebug = useCallback((line: string) => {
    console.log(line);
    setDebugInfo((lines) => withDebugLine(lines, line));
  }, []);

  const reloadManifest = useCallback(
    () =>
      reloadCompanyManifest({
        invoke: invokeCommand,
        addDebug,
        setManifest,
        setSelectedGameId,
        selectedGameId: () => selectedRef.current,
        sleep,
      }),
    [addDebug, setSelectedGameId],
  );

  useEffect(() => {
    if (booted.current) return;
    booted.current = true;
    void bootLauncher({ invoke: invokeCommand, addDebug, setManifest, setSelectedGameId, setLoading, setError });
  }, [addDebug, setSelectedGameId]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isDebugConsoleKey(event.key)) setIsConsoleOpen((open) => !open);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const runtime = useMemo<LauncherRuntime>(
    () => ({
      manifest,
      selectedGameId,
      selectedGame: findGame(manifest, selectedGameId),
      error,
      loading,
      debugInfo,
      isConsoleOpen,
      companyName: companyNameOf(manifest),
      addDebug,
      reloadManifest,
      setSelectedGameId,
      setIsConsoleOpen,
    }),
    [manifest, selectedGameId, error, loading, debugInfo, isConsoleOpen, addDebug, reloadManifest, setSelectedGameId],
  );

  const presentation = resolvePresentation(manifest);
  return (
    <>
      {presentation.shell === "entitlement-aware" ? (
        <EntitlementAwareShell
          key={presentation.id}
          runtime={runtime}
          subtitle={presentation.subtitle}
          className={presentation.className}
          logo={presentation.logo}
        />
      ) : (
        <SimpleShell
          key={presentation.id}
          runtime={runtime}
          subtitle={presentation.subtitle}
          className={presentation.className}
          brandIcon={presentation.brandIcon}
        />
      )}
      <PoweredByBadge />
    </>
  );
}
