// Print-and-play export in the real window against ImageMagick's `montage` composing the same
// cards into the same 3 by 3 sheets at 300 dpi. The cards are the launcher's own, drawn once by
// its layout preview and saved in WORKDIR/pnp-cards. Runs alternate (launcher first on even
// pairs, montage first on odd ones, after one untimed run of each); before each run the outputs
// are removed and `sync` is run. A launcher run starts the launcher afresh, opens Print and Play,
// clicks "Generate PDF" and waits for "PDF saved successfully"; meanwhile the proportional set
// size (PSS) of the launcher and every process below it, or of montage, is sampled every 50 ms.
// The 1000-card deck (the page's cap, imported as a deck file) is exported the same way, each
// run paired with a 60-card one. After each pair, both decks are exported once more without the
// sampler, and the page measures how long its script thread and the window's main loop keep it
// waiting, after the same measure over a few idle seconds just before, the floor the machine
// sets. A pass of the sampler reads every page table of those processes (about 30 ms) and
// stretches the idle window's longest pauses from 9 to 15 ms, so pauses are timed without it.
// Prints JSON lines for bench/table.mjs.
// Usage: node bench/export.mjs LAUNCHER FIRM WORKDIR RUNS DRIVER_URL
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { processTree, pssKiB } from './proc.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, '..', 'tests', 'e2e');
const [launcher, firmBinary, work, runsText, driverUrl] = process.argv.slice(2);
Object.assign(process.env, { QUILL_E2E_LAUNCHER: launcher, QUILL_E2E_FIRM: firmBinary, QUILL_E2E_DRIVER: driverUrl });
const { By } = createRequire(path.join(e2e, 'package.json'))('selenium-webdriver');
const { fixtures, makeSandbox, startLauncher } = await import(path.join(e2e, 'lib', 'harness.js'));
const { startFirm } = await import(path.join(e2e, 'lib', 'firm.js'));
const { button, click, logInToGameServer, waitFor, waitForText } = await import(path.join(e2e, 'lib', 'player.js'));

const runs = Number(runsText || 5);
const EXPORT_MS = 600000;
const IDLE_MS = 3000;
const cardsDir = path.join(work, 'pnp-cards');
const sheetsDir = path.join(work, 'pnp-montage');

// The loopback firm's "Ember Rush": its legend, then each entry by its count (60 cards).
const EMBER_RUSH = [
  'FX-001',
  ...['FX-002', 'FX-003', 'FX-004', 'FX-005', 'FX-006'].flatMap((id) => [id, id, id]),
  ...['FX-007', 'FX-008'].flatMap((id) => [id, id]),
  ...Array.from({ length: 20 }, (_, n) => `FX-${101 + n}`).flatMap((id) => [id, id]),
];
// 1000 cards: the legend, every card of the firm's drone run five times, and the others.
const THOUSAND = {
  deckName: 'Thousand',
  legends: ['FX-001'],
  counts: {
    ...Object.fromEntries(Array.from({ length: 180 }, (_, n) => [`FX-${101 + n}`, 5])),
    ...Object.fromEntries(['FX-002', 'FX-003', 'FX-004', 'FX-005', 'FX-006'].map((id) => [id, 19])),
    'FX-007': 2,
    'FX-008': 2,
  },
};

const sync = () => execFileSync('sync');
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// Samples the PSS of a process and everything below it every 50 ms until stopped.
function sampler(rootPid) {
  let peak = 0;
  const take = () => {
    peak = Math.max(peak, processTree(rootPid()).reduce((n, p) => n + pssKiB(p), 0));
  };
  take();
  const timer = setInterval(take, 50);
  return () => {
    clearInterval(timer);
    take();
    return peak / 1024;
  };
}

// The host's steal time (ms of all CPUs together) read every 10 ms, so that a long pause can be
// told apart from the host holding back the machine's CPUs meanwhile. Reading /proc/stat is cheap.
function stealLog() {
  const hz = 100;
  const read = () => [Date.now(), Number(fs.readFileSync('/proc/stat', 'utf8').split(/\s+/, 9)[8]) * (1000 / hz)];
  const log = [read()];
  const timer = setInterval(() => log.push(read()), 10);
  return (from, to) => {
    clearInterval(timer);
    log.push(read());
    const before = log.findLast(([t]) => t <= from) ?? log[0];
    const after = log.find(([t]) => t >= to) ?? log.at(-1);
    return after[1] - before[1];
  };
}

const firm = await startFirm({ lifetimeSeconds: 3600 });
const manifest = JSON.parse(fs.readFileSync(path.join(fixtures, 'emberwick_game_server.json'), 'utf8'));
manifest.features.printAndPlay = true;
manifest.ui = { presentation: 'tovrane' };
manifest.games[0].apiUri = firm.info.gameServerDirect;
const box = makeSandbox({ manifest: 'emberwick_game_server.json', firm });
fs.writeFileSync(path.join(box.clientDir, 'company_manifest.json'), JSON.stringify(manifest));
const deckFile = path.join(box.root, 'thousand.json');
fs.writeFileSync(deckFile, JSON.stringify(THOUSAND));
const downloads = path.join(box.home, 'Downloads');
let signedIn = false;

async function openPrintAndPlay() {
  const app = await startLauncher({ box });
  const { driver } = app;
  if (!signedIn) {
    await logInToGameServer(driver, firm.info.accounts[0]);
    signedIn = true;
  }
  await waitFor(driver, button('Account'), 'a signed-in player');
  await click(driver, button('Print and Play'), 'the Print and Play tab');
  await waitForText(driver, '59 cards', 60000);
  return app;
}

// Each card of the 60-card deck as the layout preview draws it, saved once.
async function saveCards() {
  const ids = [...new Set(EMBER_RUSH)];
  if (ids.every((id) => fs.existsSync(path.join(cardsDir, `${id}.png`)))) return;
  fs.mkdirSync(cardsDir, { recursive: true });
  const app = await openPrintAndPlay();
  const { driver } = app;
  try {
    await click(driver, button('Advanced: Layout Configurator'), 'the configurator');
    const sample = By.xpath('//label[contains(@class,"lc-choice")][span="Sample Card"]//select');
    await waitFor(driver, sample, 'the sample card choice', 60000);
    await driver.manage().setTimeouts({ script: 70000 });
    for (const id of ids) {
      // The live preview may already show this card, so its image need not change: wait for the
      // status to pass through "Rendering preview..." to "Preview updated." after the click.
      // Any render that ends after it is of the card picked here.
      const src = await driver.executeAsyncScript(`
        const [select, id, done] = arguments;
        // Through the prototype's setter: React ignores a change event after the element's own.
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, id);
        select.dispatchEvent(new Event('change', { bubbles: true }));
        const image = () => document.querySelector('img[alt="card preview"]')?.src ?? '';
        const status = () => document.querySelector('.lc-status')?.textContent ?? '';
        let rendering = false;
        const check = () => {
          if (status() === 'Rendering preview...') rendering = true;
          if (!rendering || status() !== 'Preview updated.' || !image().startsWith('data:image/png;base64,')) return;
          observer.disconnect();
          clearTimeout(timer);
          done(image());
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        const timer = setTimeout(() => { observer.disconnect(); done(''); }, 60000);
        requestAnimationFrame(() => {
          [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Preview').click();
          check();
        });`, await driver.findElement(sample), id);
      if (!src) throw new Error(`the preview of ${id} did not come within 60 s`);
      fs.writeFileSync(path.join(cardsDir, `${id}.png`), Buffer.from(src.slice(src.indexOf(',') + 1), 'base64'));
    }
  } finally {
    await app.stop({ keep: true });
  }
}

// One export in a freshly started launcher: seconds, peak PSS (MiB) when sampled, the longest
// waits of the page's script thread and of a native call answered on the window's main loop
// (ms), and the host's steal during the page's longest wait.
async function exportDeck(thousand, sampled = true) {
  const app = await openPrintAndPlay();
  const { driver } = app;
  try {
    if (thousand) {
      await click(driver, button('Import JSON'), 'the Import JSON mode');
      await driver.findElement(By.css('input[type=file]')).sendKeys(deckFile);
      await waitForText(driver, 'Loaded Files: 1 valid / 0 invalid');
    }
    fs.rmSync(downloads, { recursive: true, force: true });
    sync();
    await driver.executeScript(`
      const gap = (window.__benchGap = { page: 0, at: 0, call: 0, callAt: 0, stop: false });
      let last = performance.now();
      const tick = () => {
        const now = performance.now();
        if (now - last > gap.page) {
          gap.page = now - last;
          gap.at = performance.timeOrigin + last;
        }
        last = now;
        if (!gap.stop) setTimeout(tick, 5);
      };
      setTimeout(tick, 5);
      (async () => {
        while (!gap.stop) {
          const t = performance.now();
          await window.__LAUNCHER_BRIDGE__.invoke('plugin:app|version', {});
          const waited = performance.now() - t;
          if (waited > gap.call) {
            gap.call = waited;
            gap.callAt = performance.timeOrigin + t;
          }
          await new Promise((r) => setTimeout(r, 5));
        }
      })();`);
    // The same timers with nothing running first: what this machine's load alone costs them.
    await new Promise((r) => setTimeout(r, IDLE_MS));
    const idle = await driver.executeScript('const g = window.__benchGap, idle = { page: g.page, call: g.call }; g.page = g.call = 0; return idle;');
    const stop = sampled ? sampler(() => Number(fs.readFileSync(box.pidFile, 'utf8'))) : () => undefined;
    const stolen = stealLog();
    const started = Date.now();
    await click(driver, button('Generate PDF'), 'Generate PDF');
    await waitForText(driver, 'PDF saved successfully', EXPORT_MS);
    const seconds = (Date.now() - started) / 1000;
    const peak = stop();
    const gap = await driver.executeScript('window.__benchGap.stop = true; return window.__benchGap;');
    const steal = stolen(gap.at, gap.at + gap.page);
    const [saved] = fs.readdirSync(downloads).map((f) => path.join(downloads, f));
    const pages = Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [saved], { encoding: 'utf8' }))?.[1]);
    if (pages !== (thousand ? 112 : 7)) throw new Error(`the exported PDF has ${pages} pages`);
    // When the call waited longest, in seconds after the click: for the log, beside `seconds`.
    const callAt = Math.round(gap.callAt - started) / 1000;
    return { seconds, peak, page: gap.page, call: gap.call, callAt, idle, steal };
  } finally {
    await app.stop({ keep: true });
  }
}

async function montage() {
  fs.rmSync(sheetsDir, { recursive: true, force: true });
  fs.mkdirSync(sheetsDir);
  sync();
  const started = Date.now();
  const child = spawn('montage', [
    ...EMBER_RUSH.map((id) => path.join(cardsDir, `${id}.png`)),
    '-tile', '3x3', '-geometry', '790x1064+0+0', '-density', '300', '-units', 'PixelsPerInch',
    path.join(sheetsDir, 'sheet-%d.png'),
  ], { stdio: ['ignore', 'ignore', 'inherit'] });
  const stop = sampler(() => child.pid);
  const code = await new Promise((resolve) => child.on('exit', resolve));
  const peak = stop();
  if (code !== 0) throw new Error(`montage failed (${code})`);
  return { seconds: (Date.now() - started) / 1000, peak };
}

const ours = [], thousand = [], anchor = [], paused = [];
try {
  await saveCards();
  await exportDeck(false);
  await montage();
  for (let i = 0; i < runs; i++) {
    const both = i % 2 === 0 ? [() => exportDeck(false), montage] : [montage, () => exportDeck(false)];
    for (const run of both) {
      const r = await run();
      (r.page === undefined ? anchor : ours).push(r);
    }
    thousand.push(await exportDeck(true));
    paused.push(await exportDeck(false, false), await exportDeck(true, false));
    process.stderr.write(`export pair ${i + 1}: ${JSON.stringify({ ours: ours.at(-1), montage: anchor.at(-1), thousand: thousand.at(-1), paused: paused.slice(-2) })}\n`);
  }
} finally {
  box.remove();
  await firm.stop();
}

const line = (o) => console.log(JSON.stringify(o));
const longest = paused.reduce((a, b) => (b.page > a.page ? b : a));
line({
  figure: 'print-and-play export, 60 cards on 7 sheets (click to saved PDF)', anchor: 'montage, same cards and sheets',
  ours: ours.map((r) => r.seconds), anchorSamples: anchor.map((r) => r.seconds), unit: 's', ratio: 'ours/anchor', goal: '<= 0.1',
});
line({
  figure: 'print-and-play export, peak PSS (launcher and its processes)', anchor: 'montage, its peak PSS',
  ours: ours.map((r) => r.peak), anchorSamples: anchor.map((r) => r.peak), unit: 'MiB', ratio: 'ours/anchor', goal: '<= 0.6',
});
line({
  figure: 'print-and-play export, peak PSS of the 1000-card deck (112 sheets)', anchor: '60-card deck, same run pair',
  ours: thousand.map((r) => r.peak), anchorSamples: ours.map((r) => r.peak), unit: 'MiB', ratio: 'ours/anchor', goal: '<= 1.25',
  note: `1000 cards in ${median(thousand.map((r) => r.seconds)).toFixed(1)} s (median)`,
});
line({
  figure: 'main-loop gap during the export: page script thread (5 ms timer)', anchor: '-',
  ours: paused.map((r) => r.page), anchorSamples: [], unit: 'ms', ratio: 'none', goal: '<= 16',
  note: `the host stole ${Math.round(longest.steal)} ms of CPU time during the longest pause`,
});
line({
  figure: 'main-loop gap during the export: native call answered by the window (round trip)', anchor: '-',
  ours: paused.map((r) => r.call), anchorSamples: [], unit: 'ms', ratio: 'none', goal: '<= 16',
});
line({
  figure: 'the same page timer in the exports above whose memory is sampled', anchor: '-',
  ours: [...ours, ...thousand].map((r) => r.page), anchorSamples: [], unit: 'ms', ratio: 'none', goal: '-',
  note: 'what reading PSS every 50 ms costs the timer',
});
line({
  figure: 'floor: the same page timer, window idle for 3 s before each export', anchor: '-',
  ours: paused.map((r) => r.idle.page), anchorSamples: [], unit: 'ms', ratio: 'none', goal: '-',
  note: 'what the machine alone costs the timer',
});
line({
  figure: 'floor: the same native call, window idle for 3 s before each export', anchor: '-',
  ours: paused.map((r) => r.idle.call), anchorSamples: [], unit: 'ms', ratio: 'none', goal: '-',
  note: 'what the machine alone costs the round trip',
});
