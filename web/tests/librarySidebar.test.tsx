// Tiles a player can tell apart: each carries its game's name as a tooltip, and tiles that share
// one pill image have the name written over it.
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LibrarySidebar } from "../src/library/LibrarySidebar";

const products = [
  { gameId: "quillmere-prod", name: "Quillmere Varnholt", pillImage: "/quillmere/pill-prod.webp" },
  { gameId: "quillmere-dev", name: "Quillmere Varnholt (Dev)", pillImage: "/quillmere/pill-dev.webp" },
  { gameId: "quillmere-internal", name: "Quillmere Varnholt (Internal)", pillImage: "/quillmere/pill-dev.webp" },
  { gameId: "tidewalk", name: "Tidewalk" },
];

describe("LibrarySidebar", () => {
  it("names every tile in its tooltip and captions the tiles whose pill another tile shows too", () => {
    render(<LibrarySidebar games={products} selectedGameId="quillmere-dev" onSelect={() => {}} variant="entitlement-aware" />);
    const entries = screen.getAllByRole("button");
    expect(entries.map((b) => b.title)).toEqual(products.map((g) => g.name));
    expect(entries.map((b) => b.querySelector(".library-tile__caption")?.textContent ?? null)).toEqual([
      null,
      "Quillmere Varnholt (Dev)",
      "Quillmere Varnholt (Internal)",
      null,
    ]);
  });
});
