// Boot and reload of the company manifest, written against small ports so they can run
// without React or a shell.
import { errorText } from "./bridge";
import { gamesOf, nonEmptyText, type CompanyManifest, type GameEntry } from "./manifest";
import {
  CRITICAL_PREFIX,
  DEBUG_INITIALIZING,
  DEBUG_RELOADING,
  DEFAULT_COMPANY_NAME,
  MANIFEST_NOT_OBJECT,
  MANIFEST_NOT_TEXT,
  RELOAD_ERROR_PREFIX,
  loadedCompanyLine,
} from "./texts";

export type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface ManifestPorts {
  invoke: Invoke;
  addDebug: (line: string) => void;
  setManifest: (manifest: CompanyManifest) => void;
  setSelectedGameId: (id: string | null) => void;
}

export interface BootPorts extends ManifestPorts {
  setLoading: (loading: boolean) => void;
  setError: (error: string | null) => void;
}

export interface ReloadPorts extends ManifestPorts {
  /** The selection at the moment the reload begins. */
  selectedGameId: () => string | null;
  sleep: (ms: number) => Promise<void>;
}

export const RESELECT_DELAY_MS = 200;

/** Parses the text of read_company_manifest; anything but a JSON object is a failure. */
export function parseCompanyManifest(text: unknown): CompanyManifest {
  if (typeof text !== "string") throw new TypeError(MANIFEST_NOT_TEXT);
  const value: unknown = JSON.parse(text);
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new TypeError(MANIFEST_NOT_OBJECT);
  return value as CompanyManifest;
}

export function companyNameOf(manifest: CompanyManifest | null): string {
  return nonEmptyText(manifest?.company) ?? DEFAULT_COMPANY_NAME;
}

export function findGame(manifest: CompanyManifest | null, gameId: string | null): GameEntry | null {
  if (gameId === null) return null;
  return gamesOf(manifest).find((game) => game.gameId === gameId) ?? null;
}

export async function bootLauncher(ports: BootPorts): Promise<void> {
  ports.setLoading(true);
  ports.setError(null);
  ports.addDebug(DEBUG_INITIALIZING);
  try {
    await ports.invoke("init_manifests");
    const manifest = parseCompanyManifest(await ports.invoke("read_company_manifest"));
    const games = gamesOf(manifest);
    ports.addDebug(loadedCompanyLine(manifest.company, games.length));
    ports.setManifest(manifest);
    if (games.length > 0) ports.setSelectedGameId(nonEmptyText(games[0].gameId));
  } catch (error) {
    const text = errorText(error);
    ports.addDebug(CRITICAL_PREFIX + text);
    ports.setError(text);
  } finally {
    ports.setLoading(false);
  }
}

export async function reloadCompanyManifest(ports: ReloadPorts): Promise<void> {
  const selected = ports.selectedGameId();
  ports.addDebug(DEBUG_RELOADING);
  try {
    ports.setManifest(parseCompanyManifest(await ports.invoke("read_company_manifest")));
  } catch (error) {
    ports.addDebug(RELOAD_ERROR_PREFIX + errorText(error));
    return;
  }
  if (selected !== null) {
    // Clearing and restoring the selection rebuilds the game page, which re-reads its manifests.
    ports.setSelectedGameId(null);
    await ports.sleep(RESELECT_DELAY_MS);
    ports.setSelectedGameId(selected);
  }
}
