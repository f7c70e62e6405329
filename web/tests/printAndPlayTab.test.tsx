import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useConfigurator, type ConfiguratorStore } from "../src/configurator/useConfigurator";
import type { PrintCard } from "../src/print-and-play/catalog/cards";
import builtIn from "../src/print-and-play/config/text-layouts.json";
import { DeckPicker } from "../src/print-and-play/DeckPicker";
import type { DeckPdfRequest, PdfSink } from "../src/print-and-play/export/deckPdf";
import type { TextLayoutConfig } from "../src/print-and-play/layout/layoutConfig";
import { PrintAndPlayTab, type PrintAndPlayTabProps } from "../src/print-and-play/PrintAndPlayTab";
import { FakeBridge, removeBridge } from "./fakeBridge";

vi.mock("../src/print-and-play/export/deckPdf", () => ({
  streamDeckPdf: async ({ deck }: DeckPdfRequest, sink: PdfSink) => {
    await sink("AQ==", true);
    return { pageCount: 1, cardCount: deck.entries.length, missingCardIds: [] };
  },
}));

const unit: PrintCard = { id: "U1", name: "Drake", text: "", cardTextLines: [], kind: "Unit", color: "Blue", rarity: "Rare", tags: [] };
const accountData = {
  snapshot: { source: "prod", fetchedAt: "", cards: [unit] },
  decks: [
    { id: 4, name: "Blue Sky", entries: [{ cardId: "U1", quantity: 3 }], legends: ["L1"] },
    { id: null, name: "Other", entries: [], legends: [] },
  ],
};

function tab(over: Partial<PrintAndPlayTabProps> = {}) {
  const props: PrintAndPlayTabProps = {
    apiUri: "http://game.test/",
    gameId: "harrowgate",
    isAuthed: true,
    onRequestLogin: vi.fn(),
    accountData,
    dataLoading: false,
    dataError: null,
    onRefreshData: vi.fn(),
    ...over,
  };
  render(<PrintAndPlayTab {...props} />);
  return props;
}
const generate = () => screen.getByRole("button", { name: /^Generate PDFs?$/ });

afterEach(removeBridge);

describe("PrintAndPlayTab", () => {
  it("asks a signed-out player to log in and cannot generate", () => {
    const props = tab({ isAuthed: false });
    fireEvent.click(screen.getByRole("button", { name: "Log In" }));
    expect(props.onRequestLogin).toHaveBeenCalled();
    expect(screen.getByText("Log in to access Print and Play.")).toBeTruthy();
    expect((generate() as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows only a notice without an API address", () => {
    tab({ apiUri: "" });
    expect(document.body.textContent).toBe("Print and PlayNot available for this launcher build.");
  });

  it("selects the first deck and tells its size", () => {
    tab();
    expect(screen.getByRole("combobox", { name: "Select Deck" }).textContent).toBe("Blue Sky▾");
    expect(screen.getByText("3 cards").parentElement?.textContent).toBe("3 cards1 legend(s)1 card definitions loaded");
  });

  it("shows the load error with Retry", () => {
    const props = tab({ dataError: "Timed out" });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.getByText("Could not load decks and card data: Timed out")).toBeTruthy();
    expect(props.onRefreshData).toHaveBeenCalled();
  });

  it("exports imported files, skipping the invalid one, and opens the last PDF", async () => {
    const bridge = new FakeBridge({
      auth_get_token: () => "tok",
      save_print_and_play_pdf: ({ fileName }) => `/home/p/Downloads/${fileName}`,
      print_and_play_open_pdf: () => Promise.reject("File does not exist: x"),
    }).install();
    tab();
    fireEvent.click(screen.getByRole("button", { name: "Import JSON" }));
    const files = ["A", "B"].map((n) => new File([`{"deckName":"${n}","counts":{"U1":2}}`], `${n}.json`)).concat(new File(["{"], "bad.json"));
    fireEvent.change(screen.getByLabelText("Choose Files"), { target: { files } });
    await screen.findByText("Loaded Files: 2 valid / 1 invalid");
    expect(generate().textContent).toBe("Generate PDFs");
    fireEvent.click(generate());
    await screen.findByText("2 PDFs saved successfully");
    expect(screen.getByRole("alert").textContent).toBe("1 file(s) were skipped due to parse errors.");
    expect(bridge.calls.filter((c) => c.command === "save_print_and_play_pdf").map((c) => c.args.fileName)).toEqual(["print-and-play-A.pdf", "print-and-play-B.pdf"]);
    expect(screen.getAllByText("1 cards across 1 page(s) from B.json")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Open PDF" }));
    await screen.findByText("Failed to open PDF: File does not exist: x");
    expect(bridge.calls.at(-1)).toEqual({ command: "print_and_play_open_pdf", args: { path: "/home/p/Downloads/print-and-play-B.pdf" } });
  });

  it("holds the rest of the tab a frame after the button, and at the end gives it back a frame after the button and a frame before the results, which a run started meanwhile never shows", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => frames.push(run));
    // A frame, and the task after it that waits for its drawing.
    const paint = () =>
      act(async () => {
        frames.splice(0).forEach((run) => run(0));
        await new Promise((resolve) => setTimeout(resolve, 0));
      });
    let saves = 0;
    let firstSaved: () => void = () => {};
    new FakeBridge({
      auth_get_token: () => "tok",
      save_print_and_play_pdf: ({ fileName }) => {
        const path = `/home/p/Downloads/${fileName}`;
        if (++saves === 1) return new Promise((resolve) => (firstSaved = () => resolve(path)));
        return saves === 2 ? path : Promise.reject("Disk full");
      },
    }).install();
    const modeButton = () => screen.getByRole("button", { name: "Import JSON" }) as HTMLButtonElement;
    try {
      tab();
      fireEvent.click(generate());
      expect(screen.getByRole("button", { name: "Generating..." }).hasAttribute("disabled")).toBe(true);
      expect(modeButton().disabled).toBe(false);
      await paint();
      expect(modeButton().disabled).toBe(true);
      await waitFor(() => expect(saves).toBe(1));
      firstSaved();
      await waitFor(() => expect(generate().textContent).toBe("Generate PDF"));
      expect(modeButton().disabled).toBe(true);
      await paint();
      expect(modeButton().disabled).toBe(false);
      expect(screen.queryByText("PDF saved successfully")).toBeNull();
      await paint();
      await screen.findByText("PDF saved successfully");

      fireEvent.click(generate());
      await waitFor(() => expect(generate().textContent).toBe("Generate PDF"));
      fireEvent.click(generate());
      await screen.findByText(/Disk full/);
      await paint();
      expect(screen.queryByText("PDF saved successfully")).toBeNull();
      expect(screen.queryByRole("button", { name: "Open PDF" })).toBeNull();
      // Nor does a frame after a run that has ended hold the tab.
      expect(modeButton().disabled).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("deck picker", () => {
  const options = ["Ash", "Birch", "Cedar"].map((label) => ({ value: label.toLowerCase(), label }));
  let scrolled: (string | null)[] = [];
  beforeEach(() => {
    scrolled = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.textContent);
    };
  });

  // "click" is a press of the mouse on the picker, "hover:X" the mouse moving onto option X; the
  // others are keys pressed on it.
  it.each([
    { keys: ["Enter"], open: "Birch" },
    { keys: [" "], open: "Birch" },
    { keys: ["ArrowDown"], open: "Birch" },
    { keys: ["ArrowUp"], open: "Birch" },
    { keys: ["click"], open: "Birch" },
    { keys: ["ArrowDown"], value: null, open: "Ash" },
    { keys: ["Enter", "ArrowDown", "ArrowDown"], open: "Cedar" },
    { keys: ["Enter", "ArrowUp", "ArrowUp"], open: "Ash" },
    { keys: ["Enter", "Home"], value: "cedar", open: "Ash" },
    { keys: ["Enter", "End"], value: "ash", open: "Cedar" },
    { keys: ["click", "ArrowDown", "Enter"], chosen: "cedar" },
    { keys: ["Enter", "ArrowUp", " "], chosen: "ash" },
    { keys: ["Enter", "Enter"], chosen: "birch" },
    { keys: ["Enter", "ArrowDown", "Escape"] },
    { keys: ["Enter", "ArrowDown", "Tab"] },
    { keys: ["Enter", "ArrowDown"], disabled: true },
    { keys: ["Enter", "hover:Cedar"], open: "Cedar" },
    { keys: ["click", "hover:Ash", "ArrowDown"], open: "Birch" },
    { keys: ["Enter", "hover:Cedar", "Enter"], chosen: "cedar" },
  ])("$keys: active $open, chosen $chosen", ({ keys, value = "birch", open, chosen, disabled = false }) => {
    const onChange = vi.fn();
    render(
      <>
        <span id="deck-label">Deck</span>
        <DeckPicker options={options} value={value} onChange={onChange} labelledBy="deck-label" disabled={disabled} />
      </>,
    );
    const picker = screen.getByRole("combobox", { name: "Deck" });
    const press = (key: string) => {
      if (key === "click") return fireEvent.click(picker);
      if (key.startsWith("hover:")) return fireEvent.mouseEnter(screen.getByRole("option", { name: key.slice(6) }));
      return fireEvent.keyDown(picker, { key });
    };
    const unhandled = keys.map(press);
    // The keys it acts on are kept from the platform, but for Tab: that still moves the focus on.
    expect(unhandled).toEqual(keys.map((key) => disabled || key === "click" || key.startsWith("hover:") || key === "Tab"));
    expect(picker.getAttribute("aria-expanded")).toBe(String(!!open));
    expect(onChange.mock.calls).toEqual(chosen ? [[chosen]] : []);
    if (!open) return expect(screen.queryByRole("listbox")).toBeNull();
    const list = screen.getByRole("listbox", { name: "Deck" });
    expect(picker.getAttribute("aria-controls")).toBe(list.id);
    const active = document.getElementById(picker.getAttribute("aria-activedescendant") ?? "");
    expect(list.contains(active) && active?.className).toMatch(/\bpp-picker-active\b/);
    expect(list.querySelectorAll(".pp-picker-active")).toHaveLength(1);
    expect(active?.textContent).toBe(open);
    expect(scrolled.at(-1)).toBe(open);
  });
});

describe("configurator", () => {
  const layout = () => ({ ...structuredClone(builtIn), globalOffset: { x: 0, y: 0 } }) as TextLayoutConfig;
  function setup(apiUri = "http://g") {
    const previews: { resolve: (url: string) => void; request: unknown }[] = [];
    const saved: TextLayoutConfig[] = [];
    const store: ConfiguratorStore = {
      getLayoutConfigCopy: async () => layout(),
      saveLayoutConfig: async (c) => void saved.push(c),
      clearLayoutConfig: async () => {},
      renderCardPreview: (request) => new Promise((resolve) => previews.push({ request, resolve: (url) => resolve({ imageDataUrl: url }) })),
    };
    const hook = renderHook(() =>
      useConfigurator({ cards: [unit], apiUri, gameId: "harrowgate", isAuthed: true, requireSession: async () => ({ token: "t", apiUri: "http://g" }), store }),
    );
    return { hook, previews, saved };
  }
  const settle = () => act(async () => {});

  it("loads on first opening and previews once, 100 ms after the last edit", async () => {
    vi.useFakeTimers();
    const { hook, previews } = setup();
    act(() => hook.result.current.setOpen(true));
    await settle();
    expect(hook.result.current.status).toBe("Loaded layout config for 1 cards.");
    expect(hook.result.current.key).toBe("Unit|Blue|Rare");
    expect(hook.result.current.form).toMatchObject({ "ram.x": 715, "kind.x": 679 });
    await act(async () => vi.advanceTimersByTime(100));
    expect(previews).toHaveLength(1);
    act(() => hook.result.current.setField("title.x", 100));
    await act(async () => vi.advanceTimersByTime(60));
    act(() => hook.result.current.setField("title.x", 110));
    await act(async () => vi.advanceTimersByTime(99));
    expect(previews).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(previews).toHaveLength(2);
    const sent = (previews[1].request as { layoutConfig: TextLayoutConfig }).layoutConfig;
    expect(sent.overrides["Unit|Blue|Rare"]).toEqual({ title: { x: 110 } });
    // The older preview finishing last is dropped.
    await act(async () => previews[1].resolve("data:new"));
    await act(async () => previews[0].resolve("data:old"));
    expect(hook.result.current.preview).toBe("data:new");
    expect(hook.result.current.status).toBe("Preview updated.");
    vi.useRealTimers();
  });

  it("saves a key without edits as no entry, and a changed one as its difference", async () => {
    // Without an API address no preview follows the save, so its message stays.
    const { hook, saved } = setup("");
    act(() => hook.result.current.setOpen(true));
    await waitFor(() => expect(hook.result.current.form).not.toBeNull());
    await act(() => hook.result.current.saveKey());
    expect(hook.result.current.status).toBe("No differences for Unit|Blue|Rare; override removed.");
    expect(saved[0].overrides).not.toHaveProperty(["Unit|Blue|Rare"]);
    act(() => hook.result.current.setScope("type"));
    act(() => hook.result.current.setField("kind.x", 700));
    await act(() => hook.result.current.saveKey());
    expect(hook.result.current.status).toBe("Saved Unit|*|* override.");
    expect(saved[1].overrides["Unit|*|*"]).toEqual({ kind: { x: 700 } });
    expect(hook.result.current.form?.["kind.x"]).toBe(700);
  });

  it.each(["removeKey", "resetOverrides"] as const)("%s previews the configuration it leaves, also with live preview off", async (action) => {
    const { hook, previews } = setup();
    act(() => hook.result.current.setLive(false));
    act(() => hook.result.current.setOpen(true));
    await waitFor(() => expect(hook.result.current.form).not.toBeNull());
    act(() => hook.result.current.setField("kind.x", 700));
    await act(() => hook.result.current.saveKey());
    await act(() => hook.result.current[action]());
    expect(hook.result.current.form?.["kind.x"]).toBe(679);
    await waitFor(() => expect(previews).toHaveLength(2));
    const shown = (previews[1].request as { layoutConfig: TextLayoutConfig }).layoutConfig;
    expect(shown.overrides).toEqual(builtIn.overrides);
  });
});
