// Starts the launcher through the run's WebKitWebDriver, in a temporary folder of its own, and
// calls native commands through the page's bridge. Every wait here is bounded.
import { WebDriver, Capabilities } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const fixtures = path.join(here, '..', 'fixtures');
export const launcherBinary = process.env.QUILL_E2E_LAUNCHER;
const driverUrl = process.env.QUILL_E2E_DRIVER;

export const SESSION_TIMEOUT_MS = 30000;
export const WAIT_MS = 15000;

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not finish within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// With a loopback firm (lib/firm.js) the stand-in also plays the browser for the identity
// provider's authorize page: the provider approves at once, and the stand-in follows its redirect
// to the launcher's loopback callback, in the background as a real browser would.
function openerScript(box, firm) {
  const lines = ['#!/bin/sh', `printf '%s\\n' "$*" >> ${shellQuote(box.openedFile)}`];
  if (firm?.idp) {
    const { host, toPort } = firm.idp;
    const curl = `curl -s --noproxy '*' --max-time 20`;
    lines.push(
      'case "$1" in',
      `  https://${host}/authorize\\?*)`,
      `    ( loc=$(${curl} -o /dev/null -w '%{redirect_url}' --cacert ${shellQuote(firm.seam.ca)} \\`,
      `             --connect-to ${host}:443:127.0.0.1:${toPort} "$1") &&`,
      `      [ -n "$loc" ] && ${curl} -o ${shellQuote(box.browserPageFile)} "$loc" ) </dev/null >/dev/null 2>&1 &`,
      '    ;;',
      'esac');
  }
  lines.push('exit 0');
  return lines.join('\n') + '\n';
}

// A folder with a copy of the launcher (so its `manifests` folder is ours), a client manifests
// folder, a data home, a home folder (so the default install folder is ours too) and a stand-in
// for xdg-open that records what it was asked to open. With a firm, a test seam file points the
// launcher's HTTP client at it; with a firm or `dialogs`, the folder chooser is answered from
// `box.answerDialog` and the page's alerts and confirms are noted for `box.scriptDialogs`.
export function makeSandbox({ manifest = 'company_manifest.json', clientDir = true, firm = null, dialogs = false } = {}) {
  if (!launcherBinary) throw new Error('QUILL_E2E_LAUNCHER is not set (run tests/e2e/run.sh)');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-e2e-'));
  const bin = path.join(root, 'bin');
  const tools = path.join(root, 'tools');
  fs.mkdirSync(bin);
  fs.mkdirSync(tools);
  const exe = path.join(bin, 'quillmere-launcher');
  fs.copyFileSync(launcherBinary, exe);
  fs.chmodSync(exe, 0o755);
  const box = {
    root,
    exe,
    tools,
    clientDir: clientDir ? path.join(root, 'client-manifests') : null,
    dataHome: path.join(root, 'data'),
    cacheHome: path.join(root, 'cache'),
    stderrFile: path.join(root, 'stderr.txt'),
    displayFile: path.join(root, 'display.txt'),
    openedFile: path.join(root, 'opened.txt'),
    pidFile: path.join(root, 'pid.txt'),
    wrapper: path.join(root, 'launch.sh'),
    home: path.join(root, 'home'),
    reportFile: path.join(root, 'game-report.json'),
    browserPageFile: path.join(root, 'browser-page.html'),
    seamFile: firm || dialogs ? path.join(root, 'seam.json') : null,
    dialogFile: path.join(root, 'dialog-answer.json'),
  };
  fs.mkdirSync(box.home);
  if (box.seamFile) {
    fs.writeFileSync(box.seamFile, JSON.stringify({ ...firm?.seam, dialogAnswers: box.dialogFile }));
  }
  if (box.clientDir) {
    fs.mkdirSync(box.clientDir);
    fs.copyFileSync(path.join(fixtures, manifest), path.join(box.clientDir, 'company_manifest.json'));
  }
  fs.writeFileSync(path.join(tools, 'xdg-open'), openerScript(box, firm), { mode: 0o755 });
  writeWrapper(box);
  box.stderrLines = () => fs.readFileSync(box.stderrFile, 'utf8').split('\n').filter(Boolean);
  box.opened = () => (fs.existsSync(box.openedFile) ? fs.readFileSync(box.openedFile, 'utf8') : '');
  box.args = box.seamFile ? ['--automation', '--test-seam', box.seamFile] : ['--automation'];
  /** The folder chooser's next answer: a list of paths, or null for "closed without a choice". */
  box.answerDialog = (paths) => fs.writeFileSync(box.dialogFile, JSON.stringify(paths));
  const jsonLines = (f) => (fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  /** What the page asked the chooser for: [{title, defaultPath, directory, multiple}]. */
  box.dialogRequests = () => jsonLines(`${box.dialogFile}.asked`);
  /** The alerts and confirms the page showed, answered on the display: [{kind, title, message}]. */
  box.scriptDialogs = () => jsonLines(`${box.dialogFile}.script-dialogs`);
  box.gameReport = () => (fs.existsSync(box.reportFile) ? JSON.parse(fs.readFileSync(box.reportFile, 'utf8')) : null);
  box.remove = () => {
    try {
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
    } catch (e) {
      // A web process of the launcher may still be finishing a write; leave the folder.
      console.warn(`could not remove ${root}: ${e.message}`);
    }
  };
  return box;
}

// The script WebDriver starts: the sandbox's environment, then the launcher with its stderr kept.
function writeWrapper(box) {
  const lines = [
    '#!/bin/sh',
    `export HOME=${shellQuote(box.home)}`,
    // Tokens must never reach the desktop's keyring: the launcher keeps them in files here.
    'unset DBUS_SESSION_BUS_ADDRESS',
    `export QUILL_TEST_GAME_REPORT=${shellQuote(box.reportFile)}`,
    `export XDG_DATA_HOME=${shellQuote(box.dataHome)}`,
    `export XDG_CACHE_HOME=${shellQuote(box.cacheHome)}`,
    `export PATH=${shellQuote(box.tools)}:"$PATH"`,
    'export NO_AT_BRIDGE=1',
    'export MESA_SHADER_CACHE_DISABLE=true',
    box.clientDir ? `export KAVRO_CLIENT_MANIFEST_DIR=${shellQuote(box.clientDir)}`
                  : 'unset KAVRO_CLIENT_MANIFEST_DIR',
    `printf '%s\\n%s\\n' "$DISPLAY" "$XAUTHORITY" > ${shellQuote(box.displayFile)}`,
    `printf '%s' "$$" > ${shellQuote(box.pidFile)}`,
    `exec ${shellQuote(box.exe)} "$@" 2>${shellQuote(box.stderrFile)}`,
  ];
  fs.writeFileSync(box.wrapper, lines.join('\n') + '\n', { mode: 0o755 });
}

/**
 * A second window of the same player: a launcher of the same executable on the same home, data,
 * caches and manifests as `box`, with stderr and pid files of its own. Its `remove` leaves `box`.
 */
export function secondWindowOf(box) {
  const own = fs.mkdtempSync(path.join(box.root, 'second-'));
  const second = {
    ...box,
    stderrFile: path.join(own, 'stderr.txt'),
    displayFile: path.join(own, 'display.txt'),
    pidFile: path.join(own, 'pid.txt'),
    wrapper: path.join(own, 'launch.sh'),
    remove: () => fs.rmSync(own, { recursive: true, force: true }),
  };
  second.stderrLines = () => fs.readFileSync(second.stderrFile, 'utf8').split('\n').filter(Boolean);
  writeWrapper(second);
  return second;
}

/** Another WebKitWebDriver on the given display, for a second window at the same time. */
export async function startDriver(displayEnv) {
  const port = await new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
  const child = spawn('WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`],
    { env: { ...process.env, ...displayEnv }, stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  const until = Date.now() + WAIT_MS;
  for (;;) {
    try {
      if ((await fetch(`${url}/status`, { signal: AbortSignal.timeout(1000) })).ok) break;
    } catch { /* not listening yet */ }
    if (Date.now() > until) {
      child.kill('SIGKILL');
      throw new Error('the second WebKitWebDriver did not start');
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), WAIT_MS);
      await gone;
      clearTimeout(timer);
    },
  };
}

// `box` starts the launcher again in a sandbox an earlier run kept (`stop({ keep: true })`).
// `driverUrl` names another driver than the run's (startDriver).
export async function startLauncher(options = {}) {
  const driverAt = options.driverUrl ?? driverUrl;
  if (!driverAt) throw new Error('QUILL_E2E_DRIVER is not set (run tests/e2e/run.sh)');
  const box = options.box ?? makeSandbox(options);
  const caps = {
    'webkitgtk:browserOptions': { binary: box.wrapper, args: box.args },
  };
  let driver;
  try {
    driver = await withTimeout(
      // No browserName: the driver would compare it with the name the launcher reports.
      WebDriver.createSession(new Executor(new HttpClient(driverAt)), new Capabilities(caps)),
      SESSION_TIMEOUT_MS, 'new WebDriver session');
    await driver.manage().setTimeouts({ script: WAIT_MS, pageLoad: WAIT_MS, implicit: 0 });
    await driver.wait(async () => driver.executeScript(
      'return document.readyState === "complete" && !!window.__LAUNCHER_BRIDGE__'), WAIT_MS,
      'page with the bridge');
  } catch (e) {
    if (driver) await quitDriver(driver);
    const err = fs.existsSync(box.stderrFile) ? fs.readFileSync(box.stderrFile, 'utf8') : '';
    box.remove();
    throw new Error(`${e.message}\nlauncher stderr:\n${err}`);
  }
  return {
    driver,
    box,
    async stop({ keep = false } = {}) {
      await quitDriver(driver);
      await waitForExit(box);
      if (!keep) box.remove();
    },
  };
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The session's end closes the window; wait (bounded) for the launcher to be gone before its
// folder is removed, and kill it if it lingers.
async function waitForExit(box) {
  if (!fs.existsSync(box.pidFile)) return;
  const pid = Number(fs.readFileSync(box.pidFile, 'utf8'));
  if (!pid) return;
  const until = Date.now() + WAIT_MS;
  while (alive(pid) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  if (alive(pid)) process.kill(pid, 'SIGKILL');
}

async function quitDriver(driver) {
  try {
    await withTimeout(driver.quit(), WAIT_MS, 'ending the WebDriver session');
  } catch {
    // The run's process group is killed at the end anyway.
  }
}

// Calls a command through the page's bridge: {ok: true, value} or {ok: false, error, type}.
export async function call(driver, command, args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__LAUNCHER_BRIDGE__.invoke(arguments[0], arguments[1]).then(
      (value) => done({ ok: true, value }),
      (error) => done({ ok: false, error, type: typeof error }));`, command, args);
}

// The window as the driver sees it once two frames have been drawn, a PNG in base64. The window
// draws without composited layers, and then the driver's screenshot waits for the window's next
// paint, which a still page never makes: a transparent outline, toggled until the screenshot
// comes, gives it one.
export async function windowScreenshot(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await driver.executeScript(`
    const body = document.body;
    window.__quillShotPaint = setInterval(() => {
      body.style.outline = body.style.outline ? '' : '1px solid transparent';
    }, 50);`);
  try {
    return await driver.takeScreenshot();
  } finally {
    await driver.executeScript('clearInterval(window.__quillShotPaint); document.body.style.outline = "";');
  }
}

// The box of the first element `selector` finds, in whole window pixels: [x0, y0, x1, y1].
export async function boxOf(driver, selector) {
  return driver.executeScript(`
    const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom].map(Math.round);`, selector);
}

export async function isPlaceholderPage(driver) {
  return driver.executeScript('return !!document.querySelector("meta[name=quill-placeholder]")');
}

// The launcher's X window as xwininfo sees it: {name, width, height} (x11-utils).
export function findXWindow(box, name) {
  const [display, xauthority] = fs.readFileSync(box.displayFile, 'utf8').split('\n');
  if (spawnSync('which', ['xwininfo']).status !== 0) return null;
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-tree'],
    { encoding: 'utf8', env: { ...process.env, XAUTHORITY: xauthority } });
  const re = /^\s*(0x[0-9a-f]+) "([^"]*)":.*?\s(\d+)x(\d+)\+/gm;
  for (const m of tree.matchAll(re)) {
    if (m[2] === name) return { id: m[1], name: m[2], width: Number(m[3]), height: Number(m[4]) };
  }
  return { missing: true, tree };
}
