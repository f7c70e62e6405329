// The launcher with larger firms than the demo's: a firm of six games with 5 builds each (the
// anchor), six games with 2000 builds each, and 1000 games with 5 builds each. In each run the
// three are started one after another (the order turns from run to run) on the same display;
// in each the player picks five games in the library, one after another. Per firm and run:
// the median time from the click on an entry until that game's page has drawn its newest build
// and its install state, and the proportional set size (PSS) of the web process after the five
// games; for the 1000 games, the frames that took longer than one and a half frame intervals
// while the library scrolls from top to bottom. Prints JSON lines for bench/table.mjs.
// Usage: node bench/scale.mjs LAUNCHER WORKDIR RUNS DRIVER_URL
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { comm, processTree, pssKiB } from './proc.mjs';
import { bounded as boundedBy, stopLauncher } from './session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, '..', 'tests', 'e2e');
const [launcher, work, runsText, driverUrl] = process.argv.slice(2);
process.env.QUILL_E2E_LAUNCHER = launcher;
const e2eRequire = createRequire(path.join(e2e, 'package.json'));
const { WebDriver, Capabilities } = e2eRequire('selenium-webdriver');
const { Executor, HttpClient } = e2eRequire('selenium-webdriver/http');
const { makeSandbox, WAIT_MS } = await import(path.join(e2e, 'lib', 'harness.js'));
const { newestVersion, scaleFirm, serveManifests } = await import(path.join(e2e, 'lib', 'scaleFirm.js'));

const runs = Number(runsText || 5);
const PICKS = 5;
const SETTLE_MS = 3000;

const firms = {
  small: scaleFirm({ prefix: 'small', games: 6, builds: 5 }),
  builds: scaleFirm({ prefix: 'builds', games: 6, builds: 2000 }),
  games: scaleFirm({ prefix: 'games', games: 1000, builds: 5 }),
};

const bounded = (promise, what, ms = 4 * WAIT_MS) => boundedBy(promise, what, ms);

// In the page: press the library entry of `name`, resolve with the milliseconds until the page
// shows that game's newest build and install button, its installation check has answered, and
// two frames have been drawn since.
const SWITCH = `
  const [name, gameId, newest, done] = arguments;
  if (!window.__scaleLines) {
    window.__scaleLines = new Set();
    const log = console.log;
    console.log = (...args) => { window.__scaleLines.add(String(args[0])); log(...args); window.__scaleCheck?.(); };
  }
  const entry = document.querySelector('nav[aria-label="Library"] button[aria-label="' + name + '"]');
  if (!entry) return done({ error: 'no library entry ' + name });
  const t0 = performance.now();
  let finished = false;
  const ready = () => {
    const page = document.querySelector('.game-page');
    return page && page.dataset.gameId === gameId &&
      document.querySelector('.game-heading h2')?.textContent === name &&
      !document.querySelector('.game-loading') &&
      !!document.querySelector('.install-button') && shown !== null &&
      window.__scaleLines.has('Game ' + gameId + ' installation status updated: false');
  };
  // Each game's newest build reads differently, so its badge tells the new manifest is shown.
  let shown = null;
  const observer = new MutationObserver(() => window.__scaleCheck());
  window.__scaleCheck = () => {
    if (shown === null && document.querySelector('.game-page')?.dataset.gameId === gameId &&
        document.querySelector('.version-box .game-badge')?.textContent === newest) shown = performance.now() - t0;
    if (finished || !ready()) return;
    finished = true;
    observer.disconnect();
    window.__scaleCheck = null;
    requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t0, shown })));
  };
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  entry.click();
`;

// In the page: the frames of the library at rest, then as many while it scrolls from top to
// bottom at a fling's speed. Resolves with the frames slower than 1.5 intervals in each: those at
// rest are what the machine's other work costs the window.
const SCROLL = `
  const done = arguments[arguments.length - 1];
  const list = document.querySelector('nav[aria-label="Library"]');
  const STEP = 120;
  const n = Math.ceil((list.scrollHeight - list.clientHeight) / STEP) + 1;
  const gaps = (at) => at.slice(1).map((t, i) => t - at[i]);
  const frames = (n, each) => new Promise((resolve) => {
    const at = [];
    const step = (t) => {
      at.push(t);
      if (at.length > n) return resolve(gaps(at));
      each();
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  frames(n, () => {}).then((rest) => {
    const interval = [...rest].sort((a, b) => a - b)[rest.length >> 1];
    const slow = (g) => g.filter((x) => x > 1.5 * interval).length;
    frames(n, () => { list.scrollTop += STEP; }).then((moving) => done({
      interval, frames: n, slowAtRest: slow(rest), slow: slow(moving), longest: Math.max(...moving),
      bottom: list.scrollTop + list.clientHeight >= list.scrollHeight - 1 }));
  });
`;

async function start(firm, route) {
  const box = makeSandbox({ manifest: 'emberwick_three_games.json', firm: { seam: { routes: [route] } } });
  fs.writeFileSync(path.join(box.clientDir, 'company_manifest.json'), JSON.stringify(firm.company, null, 2));
  const caps = new Capabilities({ 'webkitgtk:browserOptions': { binary: box.wrapper, args: box.args } });
  const driver = await bounded(WebDriver.createSession(new Executor(new HttpClient(driverUrl)), caps), 'a session');
  await driver.manage().setTimeouts({ script: 4 * WAIT_MS, pageLoad: WAIT_MS, implicit: 0 });
  const first = firm.company.games[0];
  await driver.wait(() => driver.executeScript(`
    return document.querySelector('.game-page')?.dataset.gameId === arguments[0] &&
      document.querySelector('.version-box .game-badge')?.textContent === arguments[1] &&
      !!document.querySelector('.install-button')`, first.gameId, newestVersion(0)), 4 * WAIT_MS, 'the first game page');
  return { box, driver };
}

const stop = (launcher) => stopLauncher(launcher, WAIT_MS);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function measure(key, route) {
  const t0 = Date.now();
  execFileSync('sync');
  process.stderr.write(`scale ${key}: sync took ${Date.now() - t0} ms\n`);
  const firm = firms[key];
  const app = await start(firm, route);
  try {
    const times = [], shown = [];
    for (let g = 1; g <= PICKS; g++) {
      const game = firm.company.games[g];
      const r = await app.driver.executeAsyncScript(SWITCH, game.name, game.gameId, newestVersion(g));
      if (r.error) throw new Error(r.error);
      times.push(r.ms);
      shown.push(r.shown);
    }
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const pid = Number(fs.readFileSync(app.box.pidFile, 'utf8'));
    const web = processTree(pid).filter((p) => comm(p).startsWith('WebKitWebProces'));
    const webMiB = web.reduce((sum, p) => sum + pssKiB(p), 0) / 1024;
    const scroll = key === 'games' ? await app.driver.executeAsyncScript(SCROLL) : null;
    process.stderr.write(`scale ${key}: switches ${times.map((t) => t.toFixed(0)).join(' ')} ms ` +
      `(newest build shown after ${shown.map((t) => t?.toFixed(0)).join(' ')} ms), ` +
      `web process ${webMiB.toFixed(1)} MiB${scroll ? `, scroll ${JSON.stringify(scroll)}` : ''}\n`);
    if (scroll && !scroll.bottom) throw new Error('the library did not scroll to its end');
    return { switchMs: median(times), shownMs: median(shown), webMiB, scroll };
  } catch (e) {
    fs.copyFileSync(app.box.stderrFile, path.join(work, `scale-${key}-stderr.txt`));
    throw e;
  } finally {
    await stop(app);
  }
}

const all = new Map([...Object.values(firms)].flatMap((f) => [...f.manifests]));
const server = await serveManifests(all);
const got = { small: [], builds: [], games: [] };
try {
  const keys = Object.keys(firms);
  for (let i = 0; i < runs; i++) {
    for (let k = 0; k < keys.length; k++) {
      const key = keys[(i + k) % keys.length];
      got[key].push(await measure(key, server.route));
    }
  }
} finally {
  await server.stop();
}

const pick = (key, f) => got[key].map(f);
const rows = [
  { figure: 'switch to a game of 2000 builds (6 games)', key: 'builds', of: (r) => r.switchMs, unit: 'ms', goal: '<= 1.5' },
  { figure: 'web process PSS after five games of 2000 builds', key: 'builds', of: (r) => r.webMiB, unit: 'MiB', goal: '<= 1.25' },
  { figure: 'switch to a game in a firm of 1000 games', key: 'games', of: (r) => r.switchMs, unit: 'ms', goal: '<= 1.2' },
  { figure: 'web process PSS after five games of a firm of 1000', key: 'games', of: (r) => r.webMiB, unit: 'MiB', goal: '<= 1.25' },
];
const shownNote = (key) =>
  `newest build shown after ${median(pick(key, (r) => r.shownMs)).toFixed(0)} ms (anchor ${median(pick('small', (r) => r.shownMs)).toFixed(0)} ms)`;
for (const row of rows) {
  const anchor = row.unit === 'ms' ? 'switch, 6 games of 5 builds' : 'same, 6 games of 5 builds';
  console.log(JSON.stringify({
    note: row.unit === 'ms' ? shownNote(row.key) : undefined,
    figure: row.figure,
    anchor,
    ours: pick(row.key, row.of),
    anchorSamples: pick('small', row.of),
    unit: row.unit,
    ratio: 'ours/anchor',
    goal: row.goal,
  }));
}
const scrolls = pick('games', (r) => r.scroll);
console.log(JSON.stringify({
  figure: 'library of 1000 games scrolled top to bottom: slow frames',
  anchor: 'none',
  ours: scrolls.map((s) => s.slow),
  anchorSamples: [],
  unit: 'frames',
  ratio: 'none',
  goal: '<= 0',
  note: `of ${scrolls[0].frames} frames at ${median(scrolls.map((s) => s.interval)).toFixed(1)} ms; at rest ` +
    `${scrolls.map((s) => s.slowAtRest).join(', ')} slow; longest ${Math.max(...scrolls.map((s) => s.longest)).toFixed(1)} ms`,
}));
