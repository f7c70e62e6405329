// Sheet images as the pages of a PDF written front to back, so each page can leave as soon as it
// is made and no document of a thousand cards is ever held whole. An opaque 8-bit PNG's
// compressed rows are already what a PDF image stream with PNG predictors holds, so they go in
// unchanged; decoding and compressing a 2550 by 3300 sheet again in script took seconds per page.
import { PAGE_ENCODE_FAILED } from "../texts";
import { joinBytes } from "./pagePng";

export const PDF_PAGE = { width: 612, height: 792 };

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const RGB = 2;

export interface PngRows {
  width: number;
  height: number;
  /** The zlib stream of the IDAT chunks, joined. */
  data: Uint8Array;
}

/** A sheet's compressed rows, filtered as a PNG's are, in one piece or in the pieces made. */
export interface SheetRows {
  width: number;
  height: number;
  data: Uint8Array | readonly Uint8Array[];
}

/** The rows of a non-interlaced 8-bit RGB PNG; nothing for any other PNG or for other bytes. */
export function opaquePngRows(png: Uint8Array): PngRows | undefined {
  if (png.length < 8 || SIGNATURE.some((b, i) => png[i] !== b)) return undefined;
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const parts: Uint8Array[] = [];
  let width = 0;
  let height = 0;
  for (let at = 8; at + 12 <= png.length; ) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    const body = png.subarray(at + 8, at + 8 + length);
    if (body.length !== length) return undefined;
    if (type === "IHDR") {
      if (length !== 13) return undefined;
      width = view.getUint32(at + 8);
      height = view.getUint32(at + 12);
      const [depth, colour, , , interlace] = body.subarray(8);
      if (depth !== 8 || colour !== RGB || interlace !== 0) return undefined;
    } else if (type === "IDAT") {
      parts.push(body);
    } else if (type === "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (width === 0 || height === 0 || parts.length === 0) return undefined;
  return { width, height, data: parts.length === 1 ? parts[0] : joinBytes(parts) };
}

const ascii = (text: string) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));

// Object 1 is the catalogue, 2 the page tree (written last, when its pages are known); page i
// (from 0) then takes three: its image, its drawing and the page itself.
const CATALOG = 1;
const PAGES = 2;
const firstObjectOf = (page: number) => 3 + 3 * page;

/** One page's objects: their bytes, and where each begins within them. */
export interface PagePiece {
  bytes: Uint8Array;
  objects: number[];
}
/** The same with its bytes still in the parts they were made of, to be joined where they go. */
export interface PageParts {
  parts: Uint8Array[];
  length: number;
  objects: number[];
}

function objectParts(parts: (string | Uint8Array)[][]): PageParts {
  const out: Uint8Array[] = [];
  const starts: number[] = [];
  let size = 0;
  for (const object of parts) {
    starts.push(size);
    for (const part of object) {
      const bytes = typeof part === "string" ? ascii(part) : part;
      out.push(bytes);
      size += bytes.length;
    }
  }
  return { parts: out, length: size, objects: starts };
}

function objects(parts: (string | Uint8Array)[][]): PagePiece {
  const { parts: out, objects } = objectParts(parts);
  return { bytes: joinBytes(out), objects };
}

/**
 * The objects of page `index` (from 0): the sheet image over the whole US-letter page. Pages can
 * be made anywhere, in any order, and placed by SheetPdf; fails with the encoder's message for a
 * PNG that is not opaque RGB.
 */
export function pagePiece(index: number, png: Uint8Array): PagePiece {
  const { parts, objects } = pageParts(index, png);
  return { bytes: joinBytes(parts), objects };
}

/** pagePiece's bytes, not yet joined. */
export function pageParts(index: number, png: Uint8Array): PageParts {
  const rows = opaquePngRows(png);
  if (!rows) throw new Error(PAGE_ENCODE_FAILED);
  return rowsPageParts(index, rows);
}

/** The same from an opaque 8-bit RGB sheet's compressed rows (filtered as a PNG's are). */
export function rowsPageParts(index: number, { width, height, data }: SheetRows): PageParts {
  const image = firstObjectOf(index);
  const drawing = ascii(`q\n${PDF_PAGE.width} 0 0 ${PDF_PAGE.height} 0 0 cm\n/Sheet Do\nQ\n`);
  const stream = (n: number, dict: string, body: Uint8Array | readonly Uint8Array[]) => {
    const parts = body instanceof Uint8Array ? [body] : body;
    const length = parts.reduce((sum, part) => sum + part.length, 0);
    return [`${n} 0 obj\n<< ${dict} /Length ${length} >>\nstream\n`, ...parts, "\nendstream\nendobj\n"];
  };
  return objectParts([
    stream(image, `/Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns ${width} >>`, data),
    stream(image + 1, "", drawing),
    [`${image + 2} 0 obj\n<< /Type /Page /Parent ${PAGES} 0 R /MediaBox [0 0 ${PDF_PAGE.width} ${PDF_PAGE.height}] /Resources << /XObject << /Sheet ${image} 0 R >> >> /Contents ${image + 1} 0 R >>\nendobj\n`],
  ]);
}

/**
 * A PDF of US-letter pages, each one sheet image drawn over the whole page, written front to
 * back: start(), then each page's piece in order (as pagePiece made it), then finish(). Only
 * the places of the objects are kept, so the document itself is never held. It carries no
 * title, author, subject or keywords.
 */
export class SheetPdf {
  private size = 0;
  private readonly offsets: number[] = [];
  private pages = 0;

  get pageCount(): number {
    return this.pages;
  }

  start(): Uint8Array {
    // A comment of high bytes tells file tools that the document is binary.
    const head = objects([["%PDF-1.7\n", Uint8Array.from([0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a])], [`${CATALOG} 0 obj\n<< /Type /Catalog /Pages ${PAGES} 0 R >>\nendobj\n`]]);
    this.offsets[CATALOG] = head.objects[1];
    this.size = head.bytes.length;
    return head.bytes;
  }

  /** Places the next page's piece, whose bytes are written next. */
  add(piece: { length: number; objects: number[] }): void {
    const first = firstObjectOf(this.pages++);
    piece.objects.forEach((at, i) => (this.offsets[first + i] = this.size + at));
    this.size += piece.length;
  }

  finish(): Uint8Array {
    const kids = Array.from({ length: this.pages }, (_, i) => `${firstObjectOf(i) + 2} 0 R`).join(" ");
    this.offsets[PAGES] = this.size;
    const tree = `${PAGES} 0 obj\n<< /Type /Pages /Kids [${kids}] /Count ${this.pages} >>\nendobj\n`;
    const table = this.size + tree.length;
    const count = this.offsets.length;
    const entries = this.offsets.slice(1).map((at) => `${String(at).padStart(10, "0")} 00000 n \n`);
    return ascii(`${tree}xref\n0 ${count}\n0000000000 65535 f \n${entries.join("")}trailer\n<< /Size ${count} /Root ${CATALOG} 0 R >>\nstartxref\n${table}\n%%EOF\n`);
  }
}
