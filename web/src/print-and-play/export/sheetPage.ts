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
  return { width, height, data: joinBytes(parts) };
}

const ascii = (text: string) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));

// Object 1 is the catalogue, 2 the page tree (written last, when its pages are known); each page
// then takes three: its image, its drawing and the page itself.
const CATALOG = 1;
const PAGES = 2;

/**
 * A PDF of US-letter pages, each one sheet image drawn over the whole page. start(), then page()
 * per sheet in order, then finish() give the document's bytes in order; the document carries no
 * title, author, subject or keywords.
 */
export class SheetPdf {
  private size = 0;
  private parts: Uint8Array[] = [];
  private readonly offsets: number[] = [];
  private readonly pages: number[] = [];

  get pageCount(): number {
    return this.pages.length;
  }

  start(): Uint8Array {
    this.put(ascii("%PDF-1.7\n"));
    // A comment of high bytes tells file tools that the document is binary.
    this.put(Uint8Array.from([0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a]));
    this.object(CATALOG, `<< /Type /Catalog /Pages ${PAGES} 0 R >>`);
    return this.take();
  }

  /** The page of one sheet; fails with the encoder's message for a PNG that is not opaque RGB. */
  page(png: Uint8Array): Uint8Array {
    const rows = opaquePngRows(png);
    if (!rows) throw new Error(PAGE_ENCODE_FAILED);
    const { width, height, data } = rows;
    const image = 3 + 3 * this.pages.length;
    this.pages.push(image + 2);
    this.stream(image, `/Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns ${width} >>`, data);
    this.stream(image + 1, "", ascii(`q\n${PDF_PAGE.width} 0 0 ${PDF_PAGE.height} 0 0 cm\n/Sheet Do\nQ\n`));
    this.object(image + 2, `<< /Type /Page /Parent ${PAGES} 0 R /MediaBox [0 0 ${PDF_PAGE.width} ${PDF_PAGE.height}] /Resources << /XObject << /Sheet ${image} 0 R >> >> /Contents ${image + 1} 0 R >>`);
    return this.take();
  }

  finish(): Uint8Array {
    this.object(PAGES, `<< /Type /Pages /Kids [${this.pages.map((p) => `${p} 0 R`).join(" ")}] /Count ${this.pages.length} >>`);
    const table = this.size;
    const count = this.offsets.length;
    const entries = this.offsets.slice(1).map((at) => `${String(at).padStart(10, "0")} 00000 n \n`);
    this.put(ascii(`xref\n0 ${count}\n0000000000 65535 f \n${entries.join("")}`));
    this.put(ascii(`trailer\n<< /Size ${count} /Root ${CATALOG} 0 R >>\nstartxref\n${table}\n%%EOF\n`));
    return this.take();
  }

  private put(bytes: Uint8Array): void {
    this.parts.push(bytes);
    this.size += bytes.length;
  }

  private take(): Uint8Array {
    const bytes = joinBytes(this.parts);
    this.parts = [];
    return bytes;
  }

  private object(n: number, body: string): void {
    this.offsets[n] = this.size;
    this.put(ascii(`${n} 0 obj\n${body}\nendobj\n`));
  }

  private stream(n: number, dict: string, data: Uint8Array): void {
    this.offsets[n] = this.size;
    this.put(ascii(`${n} 0 obj\n<< ${dict} /Length ${data.length} >>\nstream\n`));
    this.put(data);
    this.put(ascii("\nendstream\nendobj\n"));
  }
}
