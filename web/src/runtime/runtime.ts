// The state the shells receive from LauncherApp, rebuilt on every change.
import type { CompanyManifest, GameEntry } from "./manifest";

export interface LauncherRuntime {
  manifest: CompanyManifest | null;
  selectedGameId: string | null;
  selectedGame: GameEntry | null;
  error: string | null;
  loading: boolean;
  debugInfo: string[];
  isConsoleOpen: boolean;
  companyName: string;
  addDebug: (line: string) => void;
  reloadManifest: () => Promise<void>;
  setSelectedGameId: (id: string | null) => void;
  setIsConsoleOpen: (value: boolean | ((open: boolean) => boolean)) => void;
}
