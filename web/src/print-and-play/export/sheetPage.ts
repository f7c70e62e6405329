// One sheet image as one PDF page. An opaque 8-bit PNG's compressed rows are already what a PDF
// image stream with PNG predictors holds, so they go in unchanged; decoding and compressing a
// 2550 by 3300 sheet again in script took seconds per page. Any other PNG goes through the PDF
// writer's own PNG support.
import { concatTransformationMatrix, drawObject, popGraphicsState, pushGraphicsState, type PDFDocument } from "pdf-lib";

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
  const data = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((offset, p) => (data.set(p, offset), offset + p.length), 0);
  return { width, height, data };
}

export async function addSheetPage(pdf: PDFDocument, png: Uint8Array): Promise<void> {
  const rows = opaquePngRows(png);
  if (!rows) {
    const image = await pdf.embedPng(png);
    // Embedded now, so the decoded sheet is released before the next one is drawn.
    await image.embed();
    pdf.addPage([PDF_PAGE.width, PDF_PAGE.height]).drawImage(image, { x: 0, y: 0, ...PDF_PAGE });
    return;
  }
  const { width, height, data } = rows;
  const stream = pdf.context.stream(data, {
    Type: "XObject",
    Subtype: "Image",
    Width: width,
    Height: height,
    ColorSpace: "DeviceRGB",
    BitsPerComponent: 8,
    Filter: "FlateDecode",
    DecodeParms: { Predictor: 15, Colors: 3, BitsPerComponent: 8, Columns: width },
  });
  const page = pdf.addPage([PDF_PAGE.width, PDF_PAGE.height]);
  const name = page.node.newXObject("Sheet", pdf.context.register(stream));
  page.pushOperators(
    pushGraphicsState(),
    concatTransformationMatrix(PDF_PAGE.width, 0, 0, PDF_PAGE.height, 0, 0),
    drawObject(name),
    popGraphicsState(),
  );
}
