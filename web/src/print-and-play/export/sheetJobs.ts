// Who draws the sheets of a deck: web workers, several sheets at once on as many cores, or the
// page itself where workers cannot draw. Either way a sheet is one job (its page number, nine
// cards, their art and the layout) whose answer is its page of the PDF, already in base64: that
// is how it leaves for the native save, and the page's own thread, which must keep answering,
// then only passes it on.
import type { PrintCard } from "../catalog/cards";
import type { TextLayoutConfig } from "../layout/layoutConfig";
import { renderCardCanvas, type CardCanvas, type RenderEnv } from "../render/cardCanvas";
import { base64Bytes, type Base64 } from "./base64";
import { pageParts, rowsPageParts, type PageParts, type SheetRows } from "./sheetPage";
import { composeSheet, type SheetEnv } from "./sheets";

export interface SheetJob {
  /** The page this sheet becomes, from 0. */
  index: number;
  cards: PrintCard[];
  /** Per card, the object URL of its art, if it has any. */
  art: (string | undefined)[];
  config: TextLayoutConfig;
}

/** What a worker is sent: the job, and the pictures behind its art URLs. */
export interface SheetRequest {
  job: SheetJob;
  pictures: Record<string, Blob>;
}
/** Sent to a worker as it starts: the deck's frames and badges, to fetch before its first sheet. */
export interface AssetsRequest {
  assets: string[];
  /** The page fetches them and sends each one's bytes; otherwise the worker fetches them. */
  coming?: boolean;
}
/** One of those, fetched once on the page for every worker (nothing where it failed). */
export interface AssetReply {
  asset: string;
  blob?: Blob;
}
export type WorkerRequest = SheetRequest | AssetsRequest | AssetReply;
/** A sheet's page of the PDF: its bytes in base64, their length, and where its objects begin. */
export interface SheetPage {
  base64: Base64;
  length: number;
  objects: number[];
}
/**
 * What comes back from a worker: a sheet's page or why it failed, and, separately, that it can
 * take the next sheet (which may be before the page is done).
 */
export type SheetAnswer = { index: number; page: SheetPage } | { index: number; error: string } | { ready: true };

/** What an answer's message can hand over instead of copying: a page's base64 bytes. */
export function transferOf(answer: object): Transferable[] {
  const page = (answer as { page?: SheetPage }).page;
  return page && typeof page.base64 !== "string" ? [page.base64.buffer as ArrayBuffer] : [];
}

export interface SheetRenderer {
  /** How many sheets it works on at once. */
  readonly size: number;
  render: (job: SheetJob) => Promise<SheetPage>;
  close: () => void;
}

export interface SheetEnvs<C extends CardCanvas> {
  render: RenderEnv<C>;
  openPng: SheetEnv<C>["openPng"];
  /** Called as each card's bitmap is finished, when what it was drawn from may go. */
  cardDrawn?: () => void;
  band?: SheetEnv<C>["band"];
  release?: SheetEnv<C>["release"];
}

/**
 * The sheet's PNG, or whatever its writer hands back. A deck lists each card's copies one after
 * another, and copies are drawn alike: a copy that follows its card (same card, same art) takes
 * that card's bitmap instead of being drawn again.
 */
export function composeJob<C extends CardCanvas>({ cards, art, config }: SheetJob, env: SheetEnvs<C>): Promise<Uint8Array> {
  let last: Promise<C> | undefined;
  return composeSheet(
    cards.map((card, i) => () => {
      if (last && i > 0 && cards[i - 1].id === card.id && art[i - 1] === art[i]) return last;
      last = (async () => {
        try {
          return await renderCardCanvas(card, art[i], config, env.render);
        } finally {
          env.cardDrawn?.();
        }
      })();
      return last;
    }),
    { createCanvas: env.render.createCanvas, openPng: env.openPng, band: env.band, release: env.release },
  );
}

const asSheetPage = ({ parts, length, objects }: PageParts): SheetPage => ({ base64: base64Bytes(parts), length, objects });

/** The PDF page of sheet `index` from its PNG, its base64 written once from the page's parts. */
export const sheetPage = (index: number, png: Uint8Array): SheetPage => asSheetPage(pageParts(index, png));

/** The same from the sheet's compressed rows, which need not become a PNG first. */
export const rowsSheetPage = (index: number, rows: SheetRows): SheetPage => asSheetPage(rowsPageParts(index, rows));

/** On the page's own thread, one sheet at a time. */
export function pageSheets<C extends CardCanvas>(env: SheetEnvs<C>): SheetRenderer {
  let queue: Promise<unknown> = Promise.resolve();
  return {
    size: 1,
    render: (job) => {
      const done = queue.then(async () => sheetPage(job.index, await composeJob(job, env)));
      queue = done.catch(() => {});
      return done;
    },
    close: () => {},
  };
}

export interface WorkerLike {
  postMessage: (message: WorkerRequest) => void;
  onmessage: ((event: { data: SheetAnswer }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  terminate: () => void;
}

/**
 * `count` workers, each taking the next waiting sheet whenever it says it is ready. A worker
 * that cannot run at all (its script fails to load or to start) hands the sheets it holds and
 * every later one to `fallback`; a sheet that fails to draw fails with its own message. Each is
 * told the deck's `assets` as it starts, so it has them while the first sheet's art comes; with
 * `fetchAsset` they are fetched once here and every worker is handed the same bytes.
 */
export function workerSheets(count: number, create: () => WorkerLike, pictures: (url: string) => Blob | undefined, fallback: SheetRenderer, assets: string[] = [], fetchAsset?: (url: string) => Promise<Blob | undefined>): SheetRenderer {
  interface Task {
    job: SheetJob;
    resolve: (page: SheetPage) => void;
    reject: (error: Error) => void;
  }
  const waiting: Task[] = [];
  const ready: WorkerLike[] = [];
  const all: WorkerLike[] = [];
  const held = new Map<WorkerLike, Map<number, Task>>();
  let broken = false;

  const viaFallback = (task: Task) => fallback.render(task.job).then(task.resolve, task.reject);
  const give = (worker: WorkerLike, task: Task) => {
    held.get(worker)!.set(task.job.index, task);
    const request: SheetRequest = { job: task.job, pictures: {} };
    for (const url of task.job.art) {
      const blob = url ? pictures(url) : undefined;
      if (url && blob) request.pictures[url] = blob;
    }
    worker.postMessage(request);
  };
  const next = (worker: WorkerLike) => {
    const task = waiting.shift();
    if (task) give(worker, task);
    else ready.push(worker);
  };
  const watch = (worker: WorkerLike) => {
    held.set(worker, new Map());
    worker.onmessage = ({ data }) => {
      if ("ready" in data) return next(worker);
      const task = held.get(worker)!.get(data.index);
      if (!task) return;
      held.get(worker)!.delete(data.index);
      if ("page" in data) task.resolve(data.page);
      else task.reject(new Error(data.error));
    };
    worker.onerror = () => {
      broken = true;
      for (const task of held.get(worker)!.values()) viaFallback(task);
      held.get(worker)!.clear();
      while (waiting.length > 0) viaFallback(waiting.shift()!);
    };
  };

  try {
    for (let i = 0; i < count; i++) {
      const worker = create();
      all.push(worker);
      watch(worker);
      if (assets.length > 0) worker.postMessage({ assets, coming: fetchAsset !== undefined });
      ready.push(worker);
    }
  } catch {
    broken = true;
  }
  if (fetchAsset && !broken)
    for (const url of assets)
      void fetchAsset(url).then((blob) => {
        for (const worker of all) worker.postMessage({ asset: url, blob });
      });
  return {
    size: broken ? fallback.size : count,
    render: (job) =>
      new Promise<SheetPage>((resolve, reject) => {
        const task = { job, resolve, reject };
        if (broken) return void viaFallback(task);
        const worker = ready.shift();
        if (worker) give(worker, task);
        else waiting.push(task);
      }),
    close: () => {
      for (const worker of all) worker.terminate();
      fallback.close();
    },
  };
}

/**
 * The sheets' pages in job order, at most `ahead` of them drawn or being drawn before they are
 * taken: enough to keep every worker busy, and no more held at once. A job that is not ready yet
 * is handed on once it is.
 */
export async function* sheetsInOrder(jobs: readonly (SheetJob | Promise<SheetJob>)[], renderer: SheetRenderer, ahead = 2 * renderer.size): AsyncGenerator<SheetPage> {
  const started: Promise<SheetPage>[] = [];
  let next = 0;
  for (let i = 0; i < jobs.length; i++) {
    for (; next < jobs.length && next < i + Math.max(1, ahead); next++) {
      started[next] = Promise.resolve(jobs[next]).then((job) => renderer.render(job));
      // Awaited in turn below; one that fails after an earlier failure must not go unhandled.
      started[next].catch(() => {});
    }
    const page = await started[i];
    delete started[i];
    yield page;
  }
}
