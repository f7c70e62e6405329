// Idle memory of the launcher against a bare WebKitGTK window showing the same page. In each
// pair both are started at once, each through a WebDriver of its own, with the loopback firm;
// both show the library, idle 10 s, and then the proportional set size (PSS) of each one's
// process and every process below it is summed. Measured side by side, whatever else runs on
// the machine weighs on both alike. Prints one JSON line for bench/table.mjs, keeps the last
// pair's screenshots in WORKDIR and reports the share of pixels in which they differ.
// Usage: node bench/memory.mjs LAUNCHER BARE_WINDOW FIRM WORKDIR RUNS DRIVER_URL DRIVER_URL
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { comm, processTree, pssKiB } from './proc.mjs';
import { bounded as boundedBy, stopLauncher } from './session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, '..', 'tests', 'e2e');
const [launcher, bare, firmBinary, work, runsText, ...drivers] = process.argv.slice(2);
process.env.QUILL_E2E_LAUNCHER = launcher;
process.env.QUILL_E2E_FIRM = firmBinary;
const { WebDriver, Capabilities } = createRequire(path.join(e2e, 'package.json'))('selenium-webdriver');
const { Executor, HttpClient } = createRequire(path.join(e2e, 'package.json'))('selenium-webdriver/http');
const { makeSandbox, windowScreenshot, WAIT_MS } = await import(path.join(e2e, 'lib', 'harness.js'));
const { startFirm } = await import(path.join(e2e, 'lib', 'firm.js'));
const { decodePng } = await import(path.join(e2e, 'lib', 'png.js'));

const IDLE_MS = 10000;
const runs = Number(runsText || 5);

const bounded = (promise, what, ms = 4 * WAIT_MS) => boundedBy(promise, what, ms);

// The PSS of pid and every process below it, with each one's share.
function treePss(pid) {
  let total = 0;
  const parts = [];
  for (const p of processTree(pid)) {
    const kib = pssKiB(p);
    total += kib;
    parts.push(`${comm(p)} ${kib}`);
  }
  return { total, parts };
}

async function start(binary, driverUrl, firm) {
  const box = makeSandbox({ manifest: 'emberwick_three_games.json', firm });
  fs.copyFileSync(binary, box.exe);
  const caps = new Capabilities({ 'webkitgtk:browserOptions': { binary: box.wrapper, args: box.args } });
  const driver = await bounded(WebDriver.createSession(new Executor(new HttpClient(driverUrl)), caps), 'a session');
  await driver.manage().setTimeouts({ script: WAIT_MS, pageLoad: WAIT_MS, implicit: 0 });
  // The library with the first game's page, drawn.
  await driver.wait(() => driver.executeScript(
    'return !!document.body && document.body.innerText.includes("Install Game")'), WAIT_MS, 'the library');
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  return { box, driver };
}

const stop = (launcher) => stopLauncher(launcher, WAIT_MS);

// Share of pixels whose colour differs by more than a little in any channel.
function differingShare(a, b) {
  const x = decodePng(a), y = decodePng(b);
  if (x.width !== y.width || x.height !== y.height) return 1;
  let differ = 0;
  for (let i = 0; i < x.width * x.height; i++) {
    for (let c = 0; c < 3; c++) {
      if (Math.abs(x.pixels[i * x.bpp + c] - y.pixels[i * y.bpp + c]) > 8) {
        differ++;
        break;
      }
    }
  }
  return differ / (x.width * x.height);
}

const firm = await startFirm();
const ours = [], anchor = [];
let share = 1;
try {
  for (let i = 0; i < runs; i++) {
    const both = await Promise.all([start(launcher, drivers[0], firm), start(bare, drivers[1], firm)]);
    try {
      await new Promise((r) => setTimeout(r, IDLE_MS));
      const [l, b] = both.map(({ box }) => treePss(Number(fs.readFileSync(box.pidFile, 'utf8'))));
      ours.push(l.total / 1024);
      anchor.push(b.total / 1024);
      process.stderr.write(`memory pair ${i + 1}: launcher ${l.parts.join(', ')}; bare ${b.parts.join(', ')}\n`);
      const shots = await Promise.all(both.map(({ driver }) => windowScreenshot(driver)));
      const [ls, bs] = shots.map((s) => Buffer.from(s, 'base64'));
      fs.writeFileSync(path.join(work, 'library-launcher.png'), ls);
      fs.writeFileSync(path.join(work, 'library-bare-window.png'), bs);
      share = differingShare(ls, bs);
    } finally {
      await Promise.all(both.map(stop));
    }
  }
} finally {
  await firm.stop();
}
console.log(JSON.stringify({
  figure: 'idle PSS, library shown, 10 s idle (launcher and its WebKit processes)',
  anchor: 'bare WebKitGTK window, same page',
  ours,
  anchorSamples: anchor,
  unit: 'MiB',
  ratio: 'ours/anchor',
  goal: '<= 0.7',
  note: `screenshots differ in ${(share * 100).toFixed(2)}% of pixels (the sandbox path shown as install folder)`,
}));
