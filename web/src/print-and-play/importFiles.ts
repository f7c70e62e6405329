// Deck files dropped on the tab or chosen with the file chooser.
import { parseImportedDeck } from "./catalog/decks";
import type { ImportedFile } from "./exportRun";
import { errorText } from "./session";
import { NO_JSON_FILES, unreadableFiles } from "./texts";

export interface ImportOutcome {
  entries: ImportedFile[];
  /** The text for the tab's error line; null clears it. */
  error: string | null;
}

const isJsonFile = (f: File) => /\.json$/i.test(f.name) || f.type.includes("json");
const randomTail = () => Array.from({ length: 7 }, () => Math.floor(Math.random() * 36).toString(36)).join("");

export async function importDeckFiles(files: readonly File[], now: () => number = Date.now): Promise<ImportOutcome> {
  const kept = files.filter(isJsonFile);
  if (kept.length === 0) return { entries: [], error: NO_JSON_FILES };
  const read = await Promise.allSettled(kept.map((f) => f.text()));
  const entries: ImportedFile[] = [];
  let unreadable = 0;
  read.forEach((r, i) => {
    const fileName = kept[i].name;
    if (r.status === "rejected") {
      unreadable++;
      return;
    }
    const id = [fileName, now(), randomTail()].join(":");
    try {
      entries.push({ id, fileName, deck: parseImportedDeck(r.value) });
    } catch (error) {
      entries.push({ id, fileName, parseError: errorText(error) });
    }
  });
  return { entries, error: unreadable > 0 ? unreadableFiles(unreadable) : null };
}
