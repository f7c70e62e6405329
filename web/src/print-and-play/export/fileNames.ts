// File names of exported decks. The native save cleans every name before writing, so names are
// made unique in that cleaned form: two names that clean to one file would overwrite each other.
const PDF_ENDING = /\.pdf$/i;

export function deckFileSlug(name: string): string {
  const slug = name
    .trim()
    .replace(/\s+/g, "-")
    .replace(/[^A-Za-z0-9_-]/g, "")
    .slice(0, 80);
  return slug === "" ? "deck" : slug;
}

export const deckPdfFileName = (deck: { name: string }) => `print-and-play-${deckFileSlug(deck.name)}.pdf`;

/** The name the native save writes for `fileName`. */
export function savedPdfName(fileName: string): string {
  const ending = PDF_ENDING.test(fileName) ? fileName.slice(-4) : "";
  const stem = ending ? fileName.slice(0, -4) : fileName;
  const cleaned = Array.from(stem, (ch) => (/^[A-Za-z0-9 _-]$/.test(ch) ? ch : "_")).join("") + ending;
  const name = cleaned.replace(/^ +| +$/g, "").replace(/ /g, "-") || "print-and-play-deck";
  return PDF_ENDING.test(name) ? name : `${name}.pdf`;
}

/** How a name counts among the names used: as saved, without letter case. */
export const pdfNameKey = (name: string) => savedPdfName(name).toLowerCase();

/** A name no earlier name of this export run shares; `used` is left as it is. */
export function freePdfName(name: string, used: ReadonlySet<string>): string {
  const base = name.replace(PDF_ENDING, "");
  let chosen = `${base}.pdf`;
  for (let n = 2; used.has(pdfNameKey(chosen)); n++) chosen = `${base} (${n}).pdf`;
  return chosen;
}

/** The same, and from now on used. */
export function uniquePdfName(name: string, used: Set<string>): string {
  const chosen = freePdfName(name, used);
  used.add(pdfNameKey(chosen));
  return chosen;
}
