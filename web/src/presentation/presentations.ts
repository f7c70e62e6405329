// Per-firm faces of the page: which shell, header image, subtitle and theme class.
import { nonEmptyText, type CompanyManifest, type GameEntry } from "../runtime/manifest";

export type ShellKind = "simple" | "entitlement-aware";

export interface Presentation {
  id: string;
  shell: ShellKind;
  subtitle: string;
  className: string;
  /** Header image of an entitlement-aware shell. */
  logo?: string;
  /** Header image of a simple shell. */
  brandIcon?: string;
}

const rows: Presentation[] = [
  { id: "default", shell: "simple", subtitle: "Game Launcher", className: "theme-default" },
  {
    id: "halcyrine",
    shell: "entitlement-aware",
    logo: "/halcyrine/pill.webp",
    subtitle: "Halcyrine",
    className: "theme-halcyrine bg-background text-foreground",
  },
  {
    id: "quillmere",
    shell: "entitlement-aware",
    logo: "/quillmere/logo.png",
    subtitle: "Quillmere Launcher",
    className: "theme-quillmere bg-backdrop text-foreground",
  },
  { id: "ombrelux", shell: "simple", subtitle: "Ombrelux Games", className: "theme-ombrelux" },
  {
    id: "brenvik",
    shell: "simple",
    brandIcon: "/brenvik/pill.webp",
    subtitle: "Lumora Launcher",
    className: "theme-brenvik",
  },
  { id: "kavro-werk", shell: "simple", subtitle: "Kavro Werk Launcher", className: "theme-kavro-werk" },
  {
    id: "tovrane",
    shell: "entitlement-aware",
    logo: "/tovrane/logo.webp",
    subtitle: "Fluxmoren Playtest",
    className: "theme-tovrane bg-background text-foreground",
  },
];

// Maps, not plain objects: a manifest key such as "constructor" must not reach a prototype.
export const presentationsById: ReadonlyMap<string, Presentation> = new Map(rows.map((row) => [row.id, row]));

export const presentationIdsByCompany: ReadonlyMap<string, string> = new Map([
  ["Brenvik", "brenvik"],
  ["Tovrane", "tovrane"],
  ["Tovraen", "tovrane"],
  ["Ombrelux Games", "ombrelux"],
  ["Halcyrine", "halcyrine"],
  ["Quillmere", "quillmere"],
]);

const DEFAULT_PRESENTATION = presentationsById.get("default") as Presentation;

export function resolvePresentation(manifest: CompanyManifest | null | undefined): Presentation {
  const company = nonEmptyText(manifest?.company);
  const key =
    nonEmptyText(manifest?.ui?.presentation) ??
    nonEmptyText(manifest?.clientId) ??
    (company !== null ? presentationIdsByCompany.get(company) : undefined) ??
    "default";
  // Once a rule has picked a key there is no falling through to the next rule.
  return presentationsById.get(key) ?? DEFAULT_PRESENTATION;
}

/** The theme class that overlays drawn outside the shell's element should carry. */
export function themeClassOf(className: string | null | undefined): string {
  return (className ?? "").split(/\s+/).find((name) => name.startsWith("theme-")) ?? "theme-default";
}

/** The key under which the game page of a game is looked up. */
export function gamePresentationKey(manifest: CompanyManifest | null | undefined, game: GameEntry | null | undefined): string {
  return (
    nonEmptyText(game?.ui?.presentation) ??
    nonEmptyText(manifest?.ui?.defaultGamePresentation) ??
    nonEmptyText(game?.gameId) ??
    "default"
  );
}
