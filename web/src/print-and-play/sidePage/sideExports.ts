// The window's page's side: export runs go to the export page while the tab is open, and run
// on this page as before wherever that page cannot be had (no shell, or it never starts).
import type { ExportDeps, ExportInput, ExportOutcome } from "../exportRun";
import type { TextLayoutConfig } from "../layout/layoutConfig";
import { FAILED_TO_GENERATE, FETCHING_CARD_DATA } from "../texts";
import type { CardSnapshot, Channel, FromExportPage, ToExportPage } from "./protocol";

export interface SidePageHost {
  open: () => Promise<unknown>;
  close: () => Promise<unknown>;
  /** `gone` runs when the page ends by itself; resolves to what stops listening. */
  onClosed: (gone: () => void) => Promise<() => Promise<void>>;
}

export interface SideExportsDeps {
  host: SidePageHost;
  channel: () => Channel<FromExportPage, ToExportPage>;
  /** Calls `giveUp` if the page has not said it is ready in time; returns what cancels that. */
  readyTimeout: (giveUp: () => void) => () => void;
  /** Drops the document a page that ended under a run had half saved. */
  abandonSave: () => Promise<unknown>;
}

interface Pending {
  resolve: (outcome: ExportOutcome) => void;
  reject: (error: string) => void;
  progress: (text: string) => void;
}

interface Open {
  channel: Channel<FromExportPage, ToExportPage>;
  ready: Promise<boolean>;
  unlisten?: () => Promise<void>;
  /** The card data this page was sent, by its key. */
  cards: WeakMap<CardSnapshot, number>;
}

export class SideExports {
  private users = 0;
  private running = 0;
  private page: Open | null = null;
  // Once the page failed to come up, this page's exports stay here.
  private unavailable = false;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private nextCards = 1;

  constructor(private readonly deps: SideExportsDeps) {}

  /** The tab is open: the page starts now, so it is ready by the player's click. */
  hold(): void {
    this.users++;
    void this.ready();
  }

  /** The tab's card data, sent to the page now rather than with the player's click. */
  offerCards(snapshot: CardSnapshot): void {
    void this.ready().then((open) => open && this.cardsKey(open, snapshot));
  }

  release(): void {
    this.users--;
    this.closeIfUnused();
  }

  /**
   * Runs like exportPdfs, on the export page when it is there, with the same progress texts in
   * the same order and the same outcome or failure; `here` is the run on this page.
   */
  async exportPdfs(
    input: ExportInput,
    deps: Pick<ExportDeps, "requireSession" | "progress">,
    here: () => Promise<ExportOutcome>,
    layout: () => Promise<TextLayoutConfig>,
  ): Promise<ExportOutcome> {
    this.running++;
    try {
      deps.progress(FETCHING_CARD_DATA);
      const open = await this.ready();
      if (!open) return await here();
      const { apiUri } = await deps.requireSession();
      // The layout the player has now: the export page's own copy may be older.
      const layoutConfig = input.layoutConfig ?? (await layout());
      return await new Promise<ExportOutcome>((resolve, reject) => {
        const id = this.nextId++;
        this.pending.set(id, { resolve, reject, progress: deps.progress });
        const cards = input.snapshot ? this.cardsKey(open, input.snapshot) : undefined;
        const sent = cards === undefined ? input : { ...input, snapshot: null };
        open.channel.postMessage({ kind: "run", id, input: { ...sent, layoutConfig }, cards, apiUri });
      });
    } finally {
      this.running--;
      this.closeIfUnused();
    }
  }

  private cardsKey(open: Open, snapshot: CardSnapshot): number {
    let key = open.cards.get(snapshot);
    if (key === undefined) {
      key = this.nextCards++;
      open.cards.set(snapshot, key);
      open.channel.postMessage({ kind: "cards", key, snapshot });
    }
    return key;
  }

  private async ready(): Promise<Open | null> {
    if (this.unavailable) return null;
    try {
      this.page ??= this.start();
    } catch {
      this.unavailable = true;
      return null;
    }
    const page = this.page;
    return (await page.ready) && this.page === page ? page : null;
  }

  private start(): Open {
    const channel = this.deps.channel();
    let said: (ready: boolean) => void = () => {};
    const page: Open = { channel, ready: new Promise<boolean>((resolve) => (said = resolve)), cards: new WeakMap() };
    channel.onmessage = ({ data }) => {
      if (data.kind === "ready") return said(true);
      const run = this.pending.get(data.id);
      if (!run) return;
      if (data.kind === "progress") return run.progress(data.text);
      this.pending.delete(data.id);
      if (data.kind === "done") run.resolve(data.outcome);
      else run.reject(data.error);
    };
    const cancel = this.deps.readyTimeout(() => said(false));
    this.onHost(async () => {
      if (this.page !== page) return;
      const unlisten = await this.deps.host.onClosed(() => this.ended(page));
      if (this.page !== page) return void unlisten().catch(() => {});
      page.unlisten = unlisten;
      await this.deps.host.open();
    }).catch(() => said(false));
    void page.ready.then((ready) => {
      cancel();
      if (ready) return;
      this.unavailable = true;
      this.shut(page, true);
    });
    return page;
  }

  // The page's process ended under a run: the run fails as a failed export does.
  private ended(page: Open): void {
    if (this.page !== page) return;
    this.shut(page, false);
    if (this.pending.size > 0) void this.deps.abandonSave().catch(() => {});
    for (const run of this.pending.values()) run.reject(FAILED_TO_GENERATE);
    this.pending.clear();
  }

  private closeIfUnused(): void {
    if (this.users > 0 || this.running > 0 || !this.page) return;
    this.shut(this.page, true);
  }

  private shut(page: Open, close: boolean): void {
    if (this.page === page) this.page = null;
    page.channel.onmessage = null;
    page.channel.close();
    void page.unlisten?.().catch(() => {});
    if (close) this.onHost(() => this.deps.host.close()).catch(() => {});
  }

  // The shell's side page is one: asking to open and close it in turn, never at once, keeps a
  // late answer from closing a page opened after it.
  private hostTurn: Promise<unknown> = Promise.resolve();
  private onHost(op: () => Promise<unknown>): Promise<unknown> {
    const turn = this.hostTurn.then(op);
    this.hostTurn = turn.catch(() => {});
    return turn;
  }
}
