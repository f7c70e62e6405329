import { PDFDocument } from "pdf-lib";
import { deflateSync, inflateSync } from "node:zlib";
import { describe, expect, it, vi } from "vitest";
import type { PrintCard } from "../src/print-and-play/catalog/cards";
import type { PrintDeck } from "../src/print-and-play/catalog/decks";
import builtIn from "../src/print-and-play/config/text-layouts.json";
import { base64Bytes, base64Slice, bytesToBase64, type Base64 } from "../src/print-and-play/export/base64";
import { renderDeckPdf, streamDeckPdf, type DeckPipeline } from "../src/print-and-play/export/deckPdf";
import { deckFileSlug, deckPdfFileName, savedPdfName, uniquePdfName } from "../src/print-and-play/export/fileNames";
import { deflate, encodeRgbPng, openRgbPng } from "../src/print-and-play/export/pagePng";
import { keptCanvases } from "../src/print-and-play/export/keptCanvases";
import { rowsEncoder, type EncoderAnswer } from "../src/print-and-play/export/rowsEncoder";
import { composeJob, type SheetAnswer, type SheetRequest, type AssetReply, type WorkerLike, type WorkerRequest } from "../src/print-and-play/export/sheetJobs";
import { opaquePngRows, pagePiece, SheetPdf } from "../src/print-and-play/export/sheetPage";
import { composeSheetPages } from "../src/print-and-play/export/sheets";
import type { TextLayoutConfig } from "../src/print-and-play/layout/layoutConfig";
import { costBadgeUrl, frameUrl } from "../src/print-and-play/render/assets";
import { canvasFactory, fakeLoader, type FakeCanvas } from "./fakeCanvas";

/** A PNG of `width` x 2 pixels, each row filtered "None"; colour type 2 is RGB, 6 RGBA. */
function png(width: number, colour = 2, interlace = 0): Uint8Array {
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    return Buffer.concat([len, Buffer.from(type, "ascii"), data, Buffer.alloc(4)]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(2, 4);
  header.set([8, colour, 0, 0, interlace], 8);
  const channels = colour === 2 ? 3 : 4;
  const rows = Buffer.alloc(2 * (1 + width * channels), 0x80);
  rows[0] = rows[1 + width * channels] = 0;
  const idat = deflateSync(rows);
  return new Uint8Array(Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    // Split in two, as encoders do with large images.
    chunk("IDAT", idat.subarray(0, 5)),
    chunk("tEXt", Buffer.from("a\0b")),
    chunk("IDAT", idat.subarray(5)),
    chunk("IEND", Buffer.alloc(0)),
  ]));
}

// A 1x1 RGBA PNG, enough for the PDF writer to embed.
const TINY_PNG = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));
const fromBase64 = (b: Base64) => Buffer.from(base64Slice(b, 0, b.length), "base64");

describe("file names", () => {
  it.each([
    ["  My Deck!!  Two ", "print-and-play-My-Deck-Two.pdf"],
    ["  My  Deck!!  ", "print-and-play-My-Deck.pdf"],
    ["?!*", "print-and-play-deck.pdf"],
    ["Déjà vu", "print-and-play-Dj-vu.pdf"],
    ["a".repeat(100), `print-and-play-${"a".repeat(80)}.pdf`],
  ])("deck %o is saved as %o", (name, want) => {
    expect(deckPdfFileName({ name })).toBe(want);
  });

  it("keeps 80 characters of the slug after cleaning", () => {
    expect(deckFileSlug(`${"!".repeat(10)}${"b".repeat(90)}`)).toBe("b".repeat(80));
  });

  it.each([
    ["", "print-and-play-deck.pdf"],
    ["   ", "print-and-play-deck.pdf"],
    ["  My Deck 2  ", "My-Deck-2.pdf"],
    ["???", "___.pdf"],
    ["print-and-play-My Deck (2).pdf", "print-and-play-My-Deck-_2_.pdf"],
    ["deck.PDF", "deck.PDF"],
    ["deck.pdf.pdf", "deck_pdf.pdf"],
    ["Déck/Ä", "D_ck__.pdf"],
    ["\tdeck", "_deck.pdf"],
  ])("the native save writes %o as %o", (name, want) => {
    expect(savedPdfName(name)).toBe(want);
  });

  it.each([
    ["same slug twice", ["Alpha", "ALPHA"], ["print-and-play-Alpha.pdf", "print-and-play-ALPHA (2).pdf"]],
    ["names that clean to one file", ["A", "A", "A _2_"], ["print-and-play-A.pdf", "print-and-play-A (2).pdf", "print-and-play-A-_2_ (2).pdf"]],
    ["three of one name", ["X", "X", "X"], ["print-and-play-X.pdf", "print-and-play-X (2).pdf", "print-and-play-X (3).pdf"]],
  ])("%s", (_, decks, want) => {
    const used = new Set<string>();
    const names = decks.map((name) => uniquePdfName(deckPdfFileName({ name }), used));
    expect(names).toEqual(want);
    expect(new Set(names.map((n) => savedPdfName(n).toLowerCase())).size).toBe(names.length);
  });
});

describe("base64", () => {
  it.each([0, 1, 2, 32767, 32768, 32769, 65537])("%i bytes", (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 0xff);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  // A page's base64 is written from the parts it is made of, so groups of three cross parts.
  it.each([
    [[0]],
    [[1], [2], [3]],
    [[1, 0, 1], [2, 2], [4]],
    [[3, 1], [1, 1, 1, 2], [5, 0, 2]],
    [[32768, 1], [65537, 2]],
  ])("%j bytes in parts, as ASCII bytes", (...lengths: number[][]) => {
    const parts = lengths.flat().map((n, k) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + k * 7) & 0xff));
    const out = base64Bytes(parts);
    expect(Buffer.from(out).toString("latin1")).toBe(Buffer.concat(parts).toString("base64"));
    expect(base64Slice(out, 4, 12)).toBe(Buffer.concat(parts).toString("base64").slice(4, 12));
  });
});

describe("sheets", () => {
  const cards = (n: number, size = [815, 1110]) => {
    const { create } = canvasFactory();
    return Array.from({ length: n }, () => create(size[0], size[1]));
  };

  const writer = (png: Uint8Array | null) => () => ({ write: async () => {}, close: async () => png });

  it("puts nine cards on a sheet, row by row, with the full grid of cut lines on every sheet", async () => {
    const pages = canvasFactory();
    const sizes: number[][] = [];
    const input = cards(10);
    input[9] = canvasFactory().create(832, 1120);
    const pngs = await composeSheetPages(input, { createCanvas: (w, h) => (sizes.push([w, h]), pages.create(w, h)), openPng: writer(TINY_PNG) });
    expect(pngs).toHaveLength(2);
    const [first, second] = pages.made as FakeCanvas[];
    // A band of the page per row of cards, each band filled white over its own rows.
    expect(sizes).toEqual([[2550, 1144], [2550, 1144]]);
    const bands = [[0, 1144], [1144, 2208], [2208, 3300]];
    expect(first.ctx.transforms).toEqual(bands.map(([top]) => [1, 0, 0, 1, 0, -top]));
    expect(first.ctx.rects).toEqual(bands.map(([top, bottom]) => ({ fill: "#ffffff", args: [0, top, 2550, bottom - top] })));
    expect(first.ctx.images.map((i) => i.args)).toEqual(
      [0, 1, 2].flatMap((row) => [0, 1, 2].map((col) => [90 + col * 790, 80 + row * 1064, 790, 1064])),
    );
    expect(second.ctx.images.map((i) => i.args)).toEqual([[90, 80, 790, 1064]]);
    // Every row of the page is read back once, top to bottom, each from its own band.
    const strips = bands.flatMap(([top, bottom]) =>
      Array.from({ length: Math.ceil((bottom - top) / 64) }, (_, k) => [0, k * 64, 2550, Math.min(64, bottom - top - k * 64)]),
    );
    expect(first.ctx.reads).toEqual(strips);
    expect(strips.reduce((n, [, , , rows]) => n + rows, 0)).toBe(3300);
    for (const page of [first, second]) {
      const perBand = page.ctx.lines.length / 3;
      for (let b = 0; b < 3; b++) {
        const lines = page.ctx.lines.slice(b * perBand, (b + 1) * perBand);
        const vertical = lines.filter((l) => l.from[0] === l.to[0]);
        expect(vertical.map((l) => [l.from[0], l.from[1], l.to[1]])).toEqual(
          [90, 880, 1670, 2460, 90, 880, 1670, 2460].map((x) => [x, 0, 3300]),
        );
        const horizontal = lines.filter((l) => l.from[1] === l.to[1]).map((l) => l.from[1]);
        expect(horizontal).toEqual([80, 1144, 2208, 3272, 80, 1144, 2208, 3272]);
        expect(lines.map((l) => `${l.stroke} ${l.width}`).slice(0, 8).every((s) => s === "rgba(255, 255, 255, 0.95) 2")).toBe(true);
        expect(lines.map((l) => `${l.stroke} ${l.width}`).slice(8).every((s) => s === "rgba(0, 0, 0, 0.95) 1")).toBe(true);
      }
    }
    expect([...input, ...pages.made].every((c) => c.width === 0)).toBe(true);
  });

  it("draws every sheet on a band it is given, and keeps it", async () => {
    const made: number[][] = [];
    const band = canvasFactory().create(2550, 1144);
    const { ctx } = band as unknown as FakeCanvas;
    const input = cards(10);
    await composeSheetPages(input, { createCanvas: (w, h) => (made.push([w, h]), canvasFactory().create(w, h)), openPng: writer(TINY_PNG), band });
    expect(made).toEqual([]);
    // Both sheets, each band of each read whole.
    expect(ctx.transforms).toHaveLength(6);
    expect(ctx.reads.reduce((n, [, , , rows]) => n + rows, 0)).toBe(2 * 3300);
    expect([band.width, band.height]).toEqual([2550, 1144]);
    expect(input.every((c) => c.width === 0)).toBe(true);
  });

  it("draws card after card on two kept canvases, each blank and in its first state again", async () => {
    const { create, made } = canvasFactory();
    const kept = keptCanvases(create);
    const band = create(2550, 1144);
    const distinct = (sheet: number) => Array.from({ length: 9 }, (_, i) => printCard(`K${sheet}${i}`));
    for (const index of [0, 1]) {
      const render = { createCanvas: kept.take, loadAsset: fakeLoader([]).load, loadArt: fakeLoader([]).load };
      await composeJob({ index, cards: distinct(index), art: [], config: layout() }, { render, openPng: writer(TINY_PNG), band, release: kept.give });
    }
    // Eighteen different cards, drawn by turns on the same two canvases.
    const cardsOn = new Set((band as unknown as FakeCanvas).ctx.images.map((i) => i.image));
    expect(cardsOn.size).toBe(2);
    expect(made.filter((c) => c.width > 0)).toHaveLength(3);
    const again = kept.take(832, 1120) as unknown as FakeCanvas;
    expect(cardsOn.has(again)).toBe(true);
    expect(again.ctx.ops.at(-1)).toBe("clearRect");
    expect(again.ctx.rects.at(-1)).toEqual({ fill: "clear", args: [0, 0, 832, 1120] });
    expect([again.ctx.fillStyle, again.ctx.font, again.ctx.textAlign]).toEqual(["", "", "start"]);
  });

  it.each([
    ["no context", { noContext: true }, TINY_PNG, "Unable to render page"],
    ["no PNG", {}, null, "Failed to encode page image"],
  ] as const)("fails with %s", async (_, opts, png, message) => {
    const pages = canvasFactory(opts);
    await expect(composeSheetPages(cards(1), { createCanvas: pages.create, openPng: writer(png) })).rejects.toThrow(message);
  });
});

describe("sheet pages", () => {
  it.each([
    ["RGB", png(3), true],
    ["RGBA", png(3, 6), false],
    ["interlaced RGB", png(3, 2, 1), false],
    ["no PNG", new Uint8Array([1, 2, 3]), false],
  ])("%s rows pass through unchanged: %s", (_, bytes, through) => {
    const rows = opaquePngRows(bytes);
    expect(rows !== undefined).toBe(through);
    if (rows) expect(Buffer.from(rows.data)).toEqual(deflateSync(Buffer.from([0, ...Array(9).fill(0x80), 0, ...Array(9).fill(0x80)])));
  });

  it("writes a page as an RGB PNG whose rows undo to the pixels", async () => {
    const [width, height] = [5, 3];
    const rgba = Uint8ClampedArray.from({ length: width * height * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * 37) & 0xff));
    const rows = opaquePngRows(await encodeRgbPng(rgba, width, height, deflate));
    expect(rows).toMatchObject({ width, height });
    const raw = inflateSync(rows!.data);
    const rgb: number[] = [];
    for (let y = 0; y < height; y++) {
      const row = raw.subarray(y * (1 + width * 3), (y + 1) * (1 + width * 3));
      expect(row[0]).toBe(1);
      row.subarray(1).forEach((v, x) => rgb.push((v + (x >= 3 ? rgb[rgb.length - 3] : 0)) & 0xff));
    }
    expect(rgb).toEqual(Array.from(rgba).filter((_, i) => i % 4 !== 3));
  });

  it("writes the same PNG whether its rows come a few at a time or at once", async () => {
    const [width, height] = [7, 10];
    const rgba = Uint8ClampedArray.from({ length: width * height * 4 }, (_, i) => (i * 53) & 0xff);
    const png = openRgbPng(width, height);
    for (const [y, rows] of [[0, 4], [4, 4], [8, 2]]) await png.write(rgba.slice(y * width * 4, (y + rows) * width * 4), rows);
    const rows = (bytes: Uint8Array) => inflateSync(opaquePngRows(bytes)!.data);
    expect(rows((await png.close())!)).toEqual(rows(await encodeRgbPng(rgba, width, height)));
  });

  it("frees each piece of rows once it is compressed, and the page holds every piece", async () => {
    const answers: EncoderAnswer[] = [];
    const freed: number[] = [];
    const pieces = [7, 11, 13].map((seed) => Uint8Array.from({ length: 4000 }, (_, i) => (i * seed) & 0xff));
    const answer = await new Promise<EncoderAnswer>((resolve) => {
      // A compressor that has taken a piece in once its write is done, and hands its stream back
      // in pieces, as the web view's does.
      const taken: Uint8Array[] = [];
      const close = async () => {
        const stream = await deflate(Buffer.concat(taken));
        return [0, 5, 9].map((at, i, cuts) => Uint8Array.from(stream.subarray(at, cuts[i + 1])));
      };
      const compressor = () => ({ write: async (bytes: Uint8Array) => void taken.push(Uint8Array.from(bytes)), close });
      const take = rowsEncoder((message) => (answers.push(message), "index" in message && resolve(message)), compressor);
      take({ start: 4 });
      for (const piece of pieces.map((p) => Uint8Array.from(p))) {
        // What freeing does to the bytes: a piece freed before it is compressed spoils the page.
        Object.defineProperty(piece.buffer, "transfer", {
          value: (length: number) => (freed.push(length, answers.length), piece.fill(0), new ArrayBuffer(length)),
        });
        take({ rows: piece });
      }
      take({ end: true });
    });
    // Each freed to nothing before its own credit goes back.
    expect(freed).toEqual([0, 0, 0, 1, 0, 2]);
    expect(answers.filter((a) => "credit" in a)).toHaveLength(3);
    const bytes = fromBase64((answer as { page: { base64: Base64 } }).page.base64);
    const start = bytes.indexOf("stream\n") + 7;
    expect(inflateSync(bytes.subarray(start, bytes.indexOf("\nendstream", start)))).toEqual(Buffer.concat(pieces));
  });

  it("draws each RGB sheet over a whole US-letter page, its rows unchanged, in a document written front to back", async () => {
    const writer = new SheetPdf();
    // Pages are made apart from the document, in any order, and placed in turn.
    const [second, first] = [pagePiece(1, png(5)), pagePiece(0, png(3))];
    const pieces = [writer.start(), first.bytes, second.bytes];
    writer.add({ length: first.bytes.length, objects: first.objects });
    writer.add({ length: second.bytes.length, objects: second.objects });
    pieces.push(writer.finish());
    expect(writer.pageCount).toBe(2);
    const loaded = await PDFDocument.load(new Uint8Array(Buffer.concat(pieces)));
    expect(loaded.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual([[612, 792], [612, 792]]);
    expect([loaded.getTitle(), loaded.getAuthor(), loaded.getSubject(), loaded.getKeywords()]).toEqual([undefined, undefined, undefined, undefined]);
    const images = loaded.context.enumerateIndirectObjects().map(([, o]) => o as { dict?: unknown; contents?: Uint8Array }).filter((o) => String(o.dict ?? "").includes("/Image"));
    expect(images.map((o) => /\/Width (\d+)/.exec(String(o.dict))?.[1])).toEqual(["3", "5"]);
    expect(images.every((o) => String(o.dict).includes("/Predictor 15"))).toBe(true);
    expect(Buffer.from(images[0].contents!)).toEqual(Buffer.from(opaquePngRows(png(3))!.data));
    // Every object sits where the cross-reference table says.
    const text = Buffer.concat(pieces).toString("latin1");
    const table = text.slice(text.lastIndexOf("xref"));
    const offsets = [...table.matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
    expect(offsets.map((at, i) => text.startsWith(`${i + 1} 0 obj`, at))).toEqual(offsets.map(() => true));
  });

  it("refuses a sheet that is not an opaque RGB PNG", () => {
    expect(() => pagePiece(0, TINY_PNG)).toThrow("Failed to encode page image");
  });
});

const layout = () => ({ ...structuredClone(builtIn), globalOffset: { x: 0, y: 0 } }) as TextLayoutConfig;
const printCard = (id: string): PrintCard => ({ id, name: id, text: "", cardTextLines: [], kind: "Unit", color: "Blue", rarity: "Rare", tags: [], artName: `art-${id}` });

function pipeline(opts: { noContext?: boolean } = {}) {
  const revoked: string[] = [];
  const canvases = canvasFactory(opts);
  const sizes: number[] = [];
  let n = 0;
  const p: DeckPipeline = {
    loadFonts: async () => {},
    loadLayout: async () => layout(),
    art: { invoke: async () => "/9j/", createUrl: () => `blob:${++n}`, revokeUrl: (u) => void revoked.push(u) },
    render: { createCanvas: (w, h) => (sizes.push(w), canvases.create(w, h)), loadAsset: fakeLoader([]).load, loadArt: fakeLoader([]).load },
    openPng: () => ({ write: async () => {}, close: async () => png(3) }),
  };
  return { p, revoked, sizes, made: canvases.made };
}

describe("deck PDF", () => {
  const catalogue = { cards: ["L1", "A", "B", ...Array.from({ length: 8 }, (_, i) => `C${i}`)].map(printCard) };
  const deck = (entries: PrintDeck["entries"], legends: string[] = []): PrintDeck => ({ name: "Sky Deck", entries, legends });

  it("prints legends first, one sheet per nine cards, on US-letter pages", async () => {
    const { p, revoked, sizes, made } = pipeline();
    const entries = [{ cardId: "A", quantity: 3 }, ...Array.from({ length: 6 }, (_, i) => ({ cardId: `C${i}`, quantity: 1 }))];
    const out = await renderDeckPdf({ deck: deck(entries, ["L1"]), snapshot: catalogue, apiBaseUrl: "http://g" }, p);
    expect(out).toMatchObject({ pageCount: 2, cardCount: 10, missingCardIds: [] });
    const pdf = await PDFDocument.load(out.pdfBytes);
    expect(pdf.getPages().map((page) => [page.getWidth(), page.getHeight()])).toEqual([[612, 792], [612, 792]]);
    expect(pdf.getTitle()).toBeUndefined();
    expect(revoked).toHaveLength(8);
    // Each card goes into its sheet as soon as it is drawn, and A's three copies come from one
    // bitmap; a sheet is done before the next one's first card.
    expect(sizes).toEqual([832, 2550, ...Array(6).fill(832), 832, 2550]);
    const firstSheet = made.find((c) => c.width === 0 && c.ctx.images.length === 9)!;
    const drawnFrom = firstSheet.ctx.images.map((i) => i.image);
    expect(drawnFrom[1]).toBe(drawnFrom[3]);
    expect(new Set(drawnFrom).size).toBe(7);
    expect(made.every((c) => c.width === 0)).toBe(true);
  });

  it("prints the cards it has and lists the missing ones per copy", async () => {
    const out = await renderDeckPdf({ deck: deck([{ cardId: "Z", quantity: 3 }], ["L1"]), snapshot: catalogue, apiBaseUrl: "http://g" }, pipeline().p);
    expect(out).toMatchObject({ pageCount: 1, cardCount: 1, missingCardIds: ["Z", "Z", "Z"] });
  });

  it.each([
    ["no cards", deck([]), 'Deck "Sky Deck" has no cards.'],
    ["no known cards", deck([{ cardId: "Z", quantity: 1 }]), 'Deck "Sky Deck" cards were not found in snapshot.'],
  ])("fails for a deck with %s", async (_, d, message) => {
    await expect(renderDeckPdf({ deck: d, snapshot: catalogue, apiBaseUrl: "http://g" }, pipeline().p)).rejects.toThrow(message);
  });

  /**
   * Workers that answer each sheet with an RGB PNG as wide as the sheet's first card number, later
   * sheets sooner; each says it is ready for the next sheet before its page is done, as a pair of
   * workers does.
   */
  function fakeWorkers(answer?: (request: SheetRequest) => SheetAnswer | "crash") {
    const made: (WorkerLike & { requests: SheetRequest[]; told: string[][]; given: AssetReply[]; ended: boolean; most: number })[] = [];
    const create = () => {
      let held = 0;
      const w = {
        requests: [] as SheetRequest[],
        told: [] as string[][],
        given: [] as AssetReply[],
        ended: false,
        most: 0,
        onmessage: null as WorkerLike["onmessage"],
        onerror: null as WorkerLike["onerror"],
        terminate: () => void (w.ended = true),
        postMessage: (request: WorkerRequest) => {
          // Told before any sheet, or the fetching would not be ahead.
          if ("asset" in request) return void w.given.push(request);
          if ("assets" in request) return void w.told.push(w.requests.length > 0 ? ["after a sheet"] : request.coming ? ["coming", ...request.assets] : request.assets);
          w.requests.push(request);
          w.most = Math.max(w.most, ++held);
          const { index } = request.job;
          const first = Number(request.job.cards[0].id.slice(1));
          const piece = pagePiece(index, png(first));
          // As the real ones do: base64 as bytes, handed over rather than copied.
          const page = { base64: base64Bytes([piece.bytes]), length: piece.bytes.length, objects: piece.objects };
          const reply = answer?.(request) ?? { index, page };
          setTimeout(() => (reply === "crash" ? w.onerror?.(new Event("error")) : w.onmessage?.({ data: { ready: true } })), 1);
          setTimeout(() => {
            held--;
            if (reply !== "crash") w.onmessage?.({ data: reply });
          }, 40 - first);
        },
      };
      made.push(w);
      return w;
    };
    return { made, create };
  }
  const numbered = { cards: Array.from({ length: 40 }, (_, i) => printCard(`N${i + 1}`)) };
  const cardsUpTo = (n: number): PrintDeck => ({ name: "Big", entries: Array.from({ length: n }, (_, i) => ({ cardId: `N${i + 1}`, quantity: 1 })), legends: [] });

  it("draws sheets on several workers and hands the document over page by page, in order", async () => {
    const { p, sizes } = pipeline();
    const workers = fakeWorkers();
    p.workers = { count: (sheets) => Math.min(sheets, 3), create: workers.create };
    const pieces: [Buffer, boolean][] = [];
    const out = await streamDeckPdf({ deck: cardsUpTo(37), snapshot: numbered, apiBaseUrl: "http://g" }, async (b, last) => void pieces.push([fromBase64(b), last]), p);
    expect(out).toMatchObject({ pageCount: 5, cardCount: 37 });
    // The head, a piece per page, and the end.
    expect(pieces.map(([, last]) => last)).toEqual([false, false, false, false, false, false, true]);
    expect(pieces[0][0].subarray(0, 8).toString()).toBe("%PDF-1.7");
    const pdf = await PDFDocument.load(new Uint8Array(Buffer.concat(pieces.map(([b]) => b))));
    const widths = pdf.context.enumerateIndirectObjects().map(([, o]) => /\/Image[\s\S]*\/Width (\d+)/.exec(String((o as { dict?: unknown }).dict ?? ""))?.[1]).filter(Boolean);
    expect(widths).toEqual(["1", "10", "19", "28", "37"]);
    // Three workers, each holding at most the sheet it draws and the one it finishes, with the
    // pictures of its cards; the page drew nothing itself.
    expect(workers.made).toHaveLength(3);
    expect(Math.max(...workers.made.map((w) => w.most))).toBe(2);
    const sent = workers.made.flatMap((w) => w.requests).find((r) => r.job.cards[0].id === "N10")!;
    expect(sent.job.cards.map((c) => c.id)).toEqual(Array.from({ length: 9 }, (_, i) => `N${10 + i}`));
    expect(Object.keys(sent.pictures)).toEqual(sent.job.art);
    expect(Object.values(sent.pictures).every((b) => b instanceof Blob)).toBe(true);
    expect(sizes).toEqual([]);
    // They end once the page has drawn the next frame, not while it draws the export's end.
    expect(workers.made.some((w) => w.ended)).toBe(false);
    await vi.waitFor(() => expect(workers.made.every((w) => w.ended)).toBe(true));
    // Each is told the deck's one frame once, as it starts.
    expect(workers.made.map((w) => w.told)).toEqual(Array(3).fill([[frameUrl("Unit", "Blue", "Rare")]]));
  });

  it("fetches the deck's frames and badges once on the page and hands every worker the same bytes", async () => {
    const { p } = pipeline();
    const workers = fakeWorkers();
    const asked: string[] = [];
    const frame = new Blob(["frame"]);
    const fetchAsset = async (url: string) => (asked.push(url), url.includes("Frame_") ? frame : undefined);
    p.workers = { count: () => 2, create: workers.create, fetchAsset };
    const deck: PrintDeck = { name: "Mixed", entries: [{ cardId: "N1", quantity: 12 }, { cardId: "G", quantity: 1 }], legends: [] };
    const snapshot = { cards: [printCard("N1"), { ...printCard("G"), color: "Green", cost: 2 }] };
    expect(await renderDeckPdf({ deck, snapshot, apiBaseUrl: "http://g" }, p)).toMatchObject({ pageCount: 2 });
    const urls = [frameUrl("Unit", "Blue", "Rare"), frameUrl("Unit", "Green", "Rare"), costBadgeUrl("Green")];
    expect(asked).toEqual(urls);
    for (const w of workers.made) {
      expect(w.told).toEqual([["coming", ...urls]]);
      // The page's own bytes, not a copy of them.
      expect(w.given.map(({ asset, blob }) => [asset, blob === frame])).toEqual([[urls[0], true], [urls[1], true], [urls[2], false]]);
    }
  });

  it("draws each sheet once its own art is in, while the art is still fetched one name after another", async () => {
    const { p } = pipeline();
    const log: string[] = [];
    let inFlight = 0;
    let most = 0;
    p.art.invoke = async (_, args) => {
      most = Math.max(most, ++inFlight);
      log.push(String(args.artName));
      await new Promise((r) => setTimeout(r, 2));
      inFlight--;
      return "/9j/";
    };
    const workers = fakeWorkers();
    p.workers = {
      count: () => 2,
      create: () => {
        const w = workers.create();
        const post = w.postMessage;
        w.postMessage = (r) => ("job" in r && log.push(`sheet ${r.job.index}`), post(r));
        return w;
      },
    };
    expect(await renderDeckPdf({ deck: cardsUpTo(20), snapshot: numbered, apiBaseUrl: "http://g" }, p)).toMatchObject({ pageCount: 3 });
    expect(log.filter((e) => e.startsWith("art-"))).toEqual(Array.from({ length: 20 }, (_, i) => `art-N${i + 1}`));
    expect(most).toBe(1);
    // The first sheet goes with its nine pictures, the second's hardly begun.
    expect(log.indexOf("sheet 0")).toBeGreaterThan(log.indexOf("art-N9"));
    expect(log.indexOf("sheet 0")).toBeLessThan(log.indexOf("art-N11"));
    expect(log.indexOf("sheet 1")).toBeLessThan(log.indexOf("art-N20"));
  });

  it.each([
    ["a worker that cannot start", () => "crash" as const, null],
    ["a sheet that fails in its worker", (r: SheetRequest) => ({ index: r.job.index, error: "Unable to create canvas context" }), "Unable to create canvas context"],
  ])("%s", async (_, answer, failure) => {
    const { p, sizes } = pipeline();
    p.workers = { count: () => 2, create: fakeWorkers(answer).create };
    const request = { deck: cardsUpTo(20), snapshot: numbered, apiBaseUrl: "http://g" };
    if (failure) {
      await expect(renderDeckPdf(request, p)).rejects.toThrow(failure);
      return;
    }
    // The page draws the sheets itself instead.
    expect(await renderDeckPdf(request, p)).toMatchObject({ pageCount: 3, cardCount: 20 });
    expect(sizes.filter((w) => w === 2550)).toHaveLength(3);
  });

  it("releases the art when drawing fails", async () => {
    const { p, revoked } = pipeline({ noContext: true });
    const request = { deck: deck([{ cardId: "A", quantity: 2 }, { cardId: "B", quantity: 1 }]), snapshot: catalogue, apiBaseUrl: "http://g" };
    await expect(renderDeckPdf(request, p)).rejects.toThrow("Unable to create canvas context");
    expect(revoked).toEqual(["blob:1", "blob:2"]);
  });
});
