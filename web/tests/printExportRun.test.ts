import { describe, expect, it } from "vitest";
import type { PrintCard } from "../src/print-and-play/catalog/cards";
import type { PrintDeck } from "../src/print-and-play/catalog/decks";
import type { DeckPdfRequest } from "../src/print-and-play/export/deckPdf";
import { exportPdfs, SAVE_SLICE, type ExportInput, type ImportedFile, type PdfPiece } from "../src/print-and-play/exportRun";
import { importDeckFiles } from "../src/print-and-play/importFiles";
import { errorText, requireSession } from "../src/print-and-play/session";

const snapshot = { cards: [{ id: "A" } as PrintCard] };
const deck = (name: string, cards = ["A"]): PrintDeck => ({ name, entries: cards.map((cardId) => ({ cardId, quantity: 1 })), legends: [] });
const file = (fileName: string, d?: PrintDeck, parseError?: string): ImportedFile => ({ id: fileName, fileName, deck: d, parseError });

/**
 * Decks named "broken" fail to render; "torn" ones fail after their first piece; "long" ones come
 * in three pieces; a card id "Z" counts as missing.
 */
function run(input: Partial<ExportInput>) {
  const saved: string[] = [];
  const pieces: string[] = [];
  const progress: string[] = [];
  const outcome = exportPdfs(
    { mode: "export", decks: [], selectedDeck: undefined, files: [], pasteText: "", snapshot, gameId: "g", ...input },
    {
      requireSession: async () => ({ token: "t", apiUri: "http://g" }),
      renderDeckPdf: async ({ deck }: DeckPdfRequest, sink) => {
        if (deck.name === "broken") throw new Error(`Deck "${deck.name}" has no cards.`);
        if (deck.name === "torn" || deck.name === "long") await sink("JVA=", false);
        if (deck.name === "torn") throw new Error("Failed to encode page image");
        if (deck.name === "long") await sink("JVA=", false);
        await sink("JVA=", true);
        const missing = deck.entries.filter((e) => e.cardId === "Z").map((e) => e.cardId);
        return { pageCount: 1, cardCount: deck.entries.length - missing.length, missingCardIds: missing };
      },
      savePdf: async (name, base64, piece) => {
        pieces.push(`${name} ${piece ?? "whole"}`);
        if (piece === "abort") return "";
        expect(base64).toBe("JVA=");
        if (piece === undefined || piece === "last") saved.push(name);
        return `/home/p/Downloads/${name}`;
      },
      progress: (t) => void progress.push(t),
      now: () => 7,
    },
  );
  return { outcome, saved, pieces, progress };
}

describe("export run", () => {
  it.each([
    ["two files with one deck name", { files: [file("a.json", deck("Same")), file("b.json", deck("Same"))] }, ["print-and-play-Same.pdf", "print-and-play-Same (2).pdf"], null],
    ["an invalid file among three", { files: [file("a.json", deck("A")), file("b.json", undefined, "bad"), file("c.json", deck("C"))] }, ["print-and-play-A.pdf", "print-and-play-C.pdf"], "1 file(s) were skipped due to parse errors."],
    ["a deck with missing cards", { files: [file("a.json", deck("A", ["A", "Z"]))] }, ["print-and-play-A.pdf"], "1 deck(s) had missing card data."],
    ["one deck failing", { files: [file("a.json", deck("broken")), file("b.json", deck("B"))] }, ["print-and-play-B.pdf"], "1 deck(s) failed."],
    [
      "all three warnings",
      { files: [file("x.json"), file("a.json", deck("broken")), file("b.json", deck("B", ["Z", "A"]))] },
      ["print-and-play-B.pdf"],
      "1 file(s) were skipped due to parse errors. 1 deck(s) had missing card data. 1 deck(s) failed.",
    ],
    ["files before the paste box", { files: [file("a.json", deck("A"))], pasteText: '{"deckName":"P"}' }, ["print-and-play-A.pdf"], null],
    ["the paste box alone", { pasteText: '{"deckName":"P","counts":{"A":1}}' }, ["print-and-play-P.pdf"], null],
    ["the selected account deck", { mode: "account", decks: [deck("One"), deck("Two")], selectedDeck: deck("Two") }, ["print-and-play-Two.pdf"], null],
    ["the first account deck", { mode: "account", decks: [deck("One", ["Z", "A"])] }, ["print-and-play-One.pdf"], "1 deck(s) had missing card data."],
  ] as [string, Partial<ExportInput>, string[], string | null][])("%s", async (_, input, names, warning) => {
    const { outcome, saved } = run(input);
    const { results, warning: got } = await outcome;
    expect(saved).toEqual(names);
    expect(results.map((r) => r.path)).toEqual(names.map((n) => `/home/p/Downloads/${n}`));
    expect(got).toBe(warning);
  });

  it.each([
    ["no catalogue", { snapshot: null }, "Card data is not loaded. Refresh account data and try again."],
    ["no account decks", { mode: "account" }, "No decks loaded. Please refresh your decks first."],
    ["nothing to export", { files: [file("x.json")], pasteText: " " }, "Paste deck JSON or drop one or more deck JSON files first."],
    ["only a failing deck", { files: [file("empty.json", deck("broken"))] }, 'Failed to generate PDFs. empty.json: Deck "broken" has no cards.'],
    ["an account deck failing", { mode: "account", decks: [deck("broken")] }, 'Deck "broken" has no cards.'],
  ] as [string, Partial<ExportInput>, string][])("fails with %s", async (_, input, message) => {
    await expect(run(input).outcome).rejects.toThrow(message);
  });

  it("saves a document that comes in pieces piece by piece, and drops one that fails half-way", async () => {
    const { outcome, saved, pieces } = run({ files: [file("a.json", deck("torn")), file("b.json", deck("long")), file("c.json", deck("torn"))] });
    const { results, warning } = await outcome;
    expect(pieces).toEqual([
      "print-and-play-torn.pdf first", "print-and-play-torn.pdf abort",
      "print-and-play-long.pdf first", "print-and-play-long.pdf next", "print-and-play-long.pdf last",
      // The failed deck's name was never used.
      "print-and-play-torn.pdf first", "print-and-play-torn.pdf abort",
    ]);
    expect(saved).toEqual(["print-and-play-long.pdf"]);
    expect(results.map((r) => r.path)).toEqual(["/home/p/Downloads/print-and-play-long.pdf"]);
    expect(warning).toBe("2 deck(s) failed.");
  });

  // The window reads each call on its main loop, so no call carries more than a slice; a call
  // whose base64 goes as a request body takes each piece whole, as it came.
  it.each([
    ["a whole document longer than a slice", [2 * SAVE_SLICE + 4]],
    ["a page of just one slice between a head and an end", [12, SAVE_SLICE, 8]],
    ["a page of two and a half slices", [12, 2.5 * SAVE_SLICE, 8]],
    ["a page of two and a half slices that came as bytes", [12, 2.5 * SAVE_SLICE, 8], true],
    ["pieces whole, with request bodies", [12, 2.5 * SAVE_SLICE, 8], false, Infinity],
    ["pieces whole as bytes, with request bodies", [12, 2.5 * SAVE_SLICE, 8], true, Infinity],
  ])("hands over %s in slices, each base64 of its own", async (_, lengths, asBytes = false, saveSlice = SAVE_SLICE) => {
    const bytes = lengths.map((n) => Buffer.alloc((n / 4) * 3, `page of ${n}`));
    const calls: [string, PdfPiece | undefined][] = [];
    const sent: (string | Uint8Array)[] = [];
    const handed: (string | Uint8Array)[] = [];
    await exportPdfs(
      { mode: "account", decks: [deck("Big")], selectedDeck: undefined, files: [], pasteText: "", snapshot, gameId: "g" },
      {
        requireSession: async () => ({ token: "t", apiUri: "http://g" }),
        renderDeckPdf: async (_, sink) => {
          for (const [i, b] of bytes.entries()) {
            const text = b.toString("base64");
            sent.push(asBytes ? new Uint8Array(Buffer.from(text, "latin1")) : text);
            await sink(sent[i], i === bytes.length - 1);
          }
          return { pageCount: 1, cardCount: 1, missingCardIds: [] };
        },
        savePdf: async (_, base64, piece) => {
          handed.push(base64);
          calls.push([typeof base64 === "string" ? base64 : Buffer.from(base64).toString("latin1"), piece]);
          return "/p.pdf";
        },
        saveSlice,
        progress: () => {},
      },
    );
    expect(Math.max(...calls.map(([b]) => b.length))).toBe(Math.min(saveSlice, Math.max(...lengths)));
    if (saveSlice === Infinity) expect(handed).toEqual(sent);
    const slices = (n: number) => Math.max(1, Math.ceil(n / saveSlice));
    const count = lengths.reduce((sum, n) => sum + slices(n), 0);
    expect(calls.map(([, piece]) => piece)).toEqual(["first", ...Array(count - 2).fill("next"), "last"]);
    expect(Buffer.concat(calls.map(([b]) => Buffer.from(b, "base64"))).equals(Buffer.concat(bytes))).toBe(true);
    expect(calls.every(([b]) => Buffer.from(b, "base64").toString("base64") === b)).toBe(true);
  });

  it("ends a document at the first slice that fails, with that slice's error, after the slices in flight", async () => {
    const calls: string[] = [];
    const answers: (() => void)[] = [];
    const outcome = exportPdfs(
      { mode: "account", decks: [deck("Big")], selectedDeck: undefined, files: [], pasteText: "", snapshot, gameId: "g" },
      {
        requireSession: async () => ({ token: "t", apiUri: "http://g" }),
        renderDeckPdf: async (_, sink) => {
          await sink("QUJD".repeat(SAVE_SLICE), false);
          return { pageCount: 1, cardCount: 1, missingCardIds: [] };
        },
        savePdf: (_, __, piece) => {
          const n = calls.push(piece ?? "whole");
          if (piece === "abort") return Promise.resolve("");
          // The second slice fails; the native side then refuses the ones behind it.
          return new Promise((resolve, reject) => answers.push(() => (n === 2 ? reject("Failed to save PDF: disk full") : n > 2 ? reject("no document") : resolve("/p.pdf"))));
        },
        progress: () => {},
      },
    );
    await new Promise((r) => setTimeout(r, 0));
    // A few slices travel at once, never all of them.
    expect(calls).toEqual(["first", "next", "next"]);
    const failed = expect(outcome).rejects.toBe("Failed to save PDF: disk full");
    while (answers.length > 0) {
      answers.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
    await failed;
    // The first answer let the fourth slice go; the abort follows the failure.
    expect(calls).toEqual(["first", "next", "next", "next", "abort"]);
  });

  it("reports progress per deck", async () => {
    const { outcome, progress } = run({ files: [file("a.json", deck("A")), file("b.json", deck("B"))] });
    await outcome;
    expect(progress).toEqual(['Fetching card data...', 'Rendering "A" (1/2)...', 'Saving "A" (1/2)...', 'Rendering "B" (2/2)...', 'Saving "B" (2/2)...']);
  });
});

describe("session and errors", () => {
  const source = (over = {}) => {
    const asked: string[] = [];
    return { asked, source: { apiUri: "http://g/", gameId: "", isAuthed: true, onRequestLogin: () => void asked.push("login"), ...over } };
  };
  it.each([
    ["no API address", { apiUri: null }, "t", "This launcher build is missing apiUri in company manifest."],
    ["signed out", { isAuthed: false }, "t", "Login required for Print and Play."],
    ["a blank token", {}, "  ", "Login token is not available."],
  ])("%s", async (_, over, token, message) => {
    const { source: s, asked } = source(over);
    await expect(requireSession(s, async () => token)).rejects.toThrow(message);
    expect(asked).toEqual(message.startsWith("Login required") ? ["login"] : []);
  });

  it("reads the default game's token and passes the native error on", async () => {
    const calls: unknown[] = [];
    const got = await requireSession(source().source, async (c, a) => (calls.push([c, a]), " tok "));
    expect(got).toEqual({ token: "tok", apiUri: "http://g" });
    expect(calls).toEqual([["auth_get_token", { gameId: "fluxmoren-playtest" }]]);
    await expect(requireSession(source().source, () => Promise.reject("notLoggedIn"))).rejects.toBe("notLoggedIn");
  });

  it.each([
    [new Error("boom"), "boom"],
    ["Error:   spaced", "spaced"],
    [new TypeError("bad"), "TypeError: bad"],
    ["notLoggedIn", "notLoggedIn"],
  ])("errorText(%o) is %o", (e, want) => {
    expect(errorText(e)).toBe(want);
  });
});

describe("importing files", () => {
  const json = (name: string, text: string, type = "") => new File([text], name, { type });
  it("keeps JSON files, reads each into a deck or a parse error", async () => {
    const { entries, error } = await importDeckFiles([
      json("a.JSON", '{"deckName":"Alpha","counts":{"A-01":"2","B-02":0}}'),
      json("notes", "{", "application/json"),
      json("art.png", "x", "image/png"),
      json("huge.json", '{"counts":{"X":1000000000}}'),
    ]);
    expect(error).toBeNull();
    expect(entries.map((e) => [e.fileName, e.deck?.name ?? "invalid"])).toEqual([["a.JSON", "Alpha"], ["notes", "invalid"], ["huge.json", "invalid"]]);
    expect(entries[0].deck?.entries).toEqual([{ cardId: "A-01", quantity: 2 }]);
    expect(entries[1].parseError).toMatch(/JSON/);
    expect(entries[2].parseError).toMatch(/1000000000/);
    expect(entries[0].id).toMatch(/^a\.JSON:\d+:[0-9a-z]{7}$/);
  });

  it("refuses a choice without a JSON file", async () => {
    const error = "No JSON files found. Drop one or more .json deck files.";
    expect(await importDeckFiles([json("art.png", "x", "image/png")])).toEqual({ entries: [], error });
  });

  it("counts files that cannot be read", async () => {
    const broken = json("b.json", "{}");
    broken.text = () => Promise.reject(new Error("gone"));
    const { entries, error } = await importDeckFiles([broken, json("c.json", "{}")]);
    expect(entries.map((e) => e.deck?.name)).toEqual(["Imported Deck"]);
    expect(error).toBe("1 file(s) could not be read and were skipped.");
  });
});
