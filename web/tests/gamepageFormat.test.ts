import { afterEach, describe, expect, it, vi } from "vitest";
import {
  formatReleaseDate,
  formatVersionLabel,
  languageName,
  manifestErrorText,
  openableUrl,
  platformKeyOfMachine,
} from "../src/gamepage/format";
import { parseGameManifest } from "../src/gamepage/gameManifest";

describe("formatVersionLabel", () => {
  it.each([
    ["three dotted numbers stay", "1.4.2", "1.4.2"],
    ["a build hash keeps seven digits", "build_0123abcdef99", "build-0123abc"],
    ["hyphen and upper-case hex", "release-ABCDEF1234", "release-ABCDEF1"],
    ["the shortest prefix that leaves only hex", "a-b-12345678", "a-b-1234567"],
    ["six hex digits are no hash", "nightly-abcdef", "nightly-abcdef"],
    ["24 characters without a hash", "a-very-long-version-text", "a-very-long-versi..."],
    ["exactly 20 characters stay", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"],
    ["four numbers are not three", "1.2.3.4", "1.2.3.4"],
    ["empty stays empty", "", ""],
  ])("%s", (_, version, want) => {
    expect(formatVersionLabel(version)).toBe(want);
  });
});

describe("formatReleaseDate", () => {
  it.each<[string, "short" | "long", string]>([
    ["2024-03-05T14:07:00Z", "short", "Mar 5, 2024"],
    ["2024-03-05T14:07:00Z", "long", "March 5, 2024 at 02:07 PM"],
    ["2024-12-31T23:30:00-02:00", "short", "Jan 1, 2025"],
    ["not a date", "long", "not a date"],
    ["", "short", ""],
  ])("%s (%s)", (date, form, want) => {
    expect(formatReleaseDate(date, form, "UTC")).toBe(want);
  });
});

describe("formatReleaseDate in the local zone", () => {
  const zone = process.env.TZ;
  const Real = Intl.DateTimeFormat;
  afterEach(() => {
    process.env.TZ = zone;
    Intl.DateTimeFormat = Real;
    vi.resetModules();
  });
  const inZone = async (tz: string) => {
    process.env.TZ = tz;
    vi.resetModules();
    return (await import("../src/gamepage/format")).formatReleaseDate;
  };
  const dates = [
    "2024-03-05T14:07:00Z",
    "2024-12-31T23:30:00Z",
    "2025-01-01T00:30:00Z",
    "2024-02-29T12:00:00+14:00",
    "2026-09-09T09:09:09",
    "1582-10-10T12:00:00Z",
    "1600-01-01T00:00:00Z",
    "0999-06-15T12:00:00Z",
    "+010000-01-01T00:00:00Z",
    "soon",
    "",
  ];

  it.each(["UTC", "America/St_Johns", "Pacific/Kiritimati", "Asia/Kathmandu"])(
    "short dates read as the engine's formatter writes them (%s)",
    async (tz) => {
      const formatReleaseDate = await inZone(tz);
      const engine = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" });
      for (const date of dates) {
        const want = Number.isNaN(Date.parse(date)) ? date : engine.format(new Date(date));
        expect([date, formatReleaseDate(date, "short")]).toEqual([date, want]);
      }
    },
  );

  it("follows the formatter where its month names differ", async () => {
    Intl.DateTimeFormat = new Proxy(Real, {
      construct(target, args) {
        const f = Reflect.construct(target, args) as Intl.DateTimeFormat;
        return { format: (d: Date) => f.format(d).replace("Sep", "Sept") };
      },
    });
    const formatReleaseDate = await inZone("UTC");
    expect(formatReleaseDate("2024-09-05T12:00:00Z", "short")).toBe("Sept 5, 2024");
  });
});

describe("names", () => {
  it.each([
    ["ko", "Korean"],
    ["pt", "Portuguese"],
    ["xx", "xx"],
    ["constructor", "constructor"],
  ])("languageName(%s)", (code, want) => {
    expect(languageName(code)).toBe(want);
  });

  it.each([
    ["Linux x86_64", "linux"],
    ["Win32", "windows"],
    ["MacIntel", "macos"],
    ["", "windows"],
  ])("platformKeyOfMachine(%s)", (platform, want) => {
    expect(platformKeyOfMachine(platform)).toBe(want);
  });
});

describe("openableUrl", () => {
  it.each<[unknown, string | null]>([
    ["https://notes.example/1.1", "https://notes.example/1.1"],
    ["http://notes.example/", "http://notes.example/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["data:text/html,hi", null],
    ["/relative/notes", null],
    ["#", null],
    [undefined, null],
    [42, null],
  ])("%s", (url, want) => {
    expect(openableUrl(url)).toBe(want);
  });
});

describe("manifestErrorText", () => {
  it.each<[string, unknown, string]>([
    ["quillmere-prod", "unauthorized", "Your Quillmere Pellucine session is no longer valid. Sign in again."],
    ["quillmere-dev", "Error: noEntitlement", "This Quillmere Pellucine account does not have access to this game."],
    ["quillmere-internal", "  ", "Quillmere Pellucine could not load this game. Please try again."],
    ["quillmere-prod", undefined, "Quillmere Pellucine could not load this game. Please try again."],
    ["quillmere-prod", "Quillmere Pellucine could not securely load this game. Please try again.", "Quillmere Pellucine could not securely load this game. Please try again."],
    ["brenvik", "unauthorized", "unauthorized"],
    ["brenvik", undefined, "No manifest files found for brenvik."],
    ["brenvik", new SyntaxError("Unexpected token"), "Unexpected token"],
  ])("%s: %s", (gameId, error, want) => {
    expect(manifestErrorText(gameId, error)).toBe(want);
  });
});

describe("parseGameManifest", () => {
  it("orders builds newest first, undated ones last in manifest order", () => {
    const m = parseGameManifest(
      JSON.stringify({
        game: "Brenvik",
        builds: [
          { version: "1.0.0", released: "2024-01-01T00:00:00Z" },
          { version: "undated-a" },
          { version: "1.2.0", released: "2024-05-01T14:00:00+02:00" },
          { version: "1.1.0", released: "2024-03-01T00:00:00Z" },
          { version: "undated-b", released: "soon" },
          "not a build",
        ],
      }),
    );
    expect(m.builds.map((b) => b.version)).toEqual(["1.2.0", "1.1.0", "1.0.0", "undated-a", "undated-b"]);
  });

  it.each([
    ["no builds key", '{"game":"x"}'],
    ["builds not a list", '{"game":"x","builds":{}}'],
  ])("%s counts as no builds", (_, text) => {
    expect(parseGameManifest(text).builds).toEqual([]);
  });

  it.each([["not JSON", "{"], ["not an object", "null"], ["not a text", 7]])("%s fails", (_, text) => {
    expect(() => parseGameManifest(text)).toThrow();
  });
});
