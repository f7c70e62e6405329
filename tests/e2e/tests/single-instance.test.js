// One launcher per build on a desktop: a second start hands over to the one running, which
// raises its window, and ends with one line; without a session bus every start runs on its own.
// These launchers run outside WebDriver (automation keeps a test build on its own), on an X
// display and a session bus that this file starts and stops.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { makeSandbox, WAIT_MS } from '../lib/harness.js';
import { isFocused, mapState, unmap, windowsTitled } from '../lib/x11.js';

const TITLE = 'Quillmere Launcher';
const HANDED_OVER = 'Quillmere Launcher is already running: its window was brought to the front';

const stopping = [];
after(async () => { for (const stop of stopping.reverse()) await stop(); });

function ended(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

function exitOf(child, ms) {
  if (ended(child)) return Promise.resolve(child.exitCode);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`still running after ${ms} ms`)), ms);
    child.once('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

// Ours, so ended by its pid: politely, then for sure.
function owned(child) {
  const stop = async () => {
    if (ended(child)) return;
    child.kill('SIGTERM');
    await exitOf(child, WAIT_MS).catch(() => { child.kill('SIGKILL'); return exitOf(child, WAIT_MS); });
  };
  stopping.push(stop);
  return stop;
}

function firstLine(stream, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what} said nothing within ${WAIT_MS} ms`)), WAIT_MS);
    stream.on('data', (d) => {
      text += d;
      const nl = text.indexOf('\n');
      if (nl >= 0) { clearTimeout(timer); resolve(text.slice(0, nl).trim()); }
    });
  });
}

async function startDisplay() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  owned(child);
  return { DISPLAY: `:${await firstLine(child.stdio[3], 'Xvfb')}` };
}

async function startBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  owned(child);
  return firstLine(child.stdout, 'dbus-daemon');
}

function startLauncher(box, env) {
  const child = spawn(box.exe, [], {
    env: {
      PATH: `${box.tools}:${process.env.PATH}`, HOME: box.home, XDG_DATA_HOME: box.dataHome,
      XDG_CACHE_HOME: box.cacheHome, KAVRO_CLIENT_MANIFEST_DIR: box.clientDir, NO_AT_BRIDGE: '1',
      MESA_SHADER_CACHE_DISABLE: 'true', ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return {
    child,
    stop: owned(child),
    lines: () => stderr.split('\n').filter(Boolean),
    exit: (ms) => exitOf(child, ms),
  };
}

async function until(check, what) {
  const end = Date.now() + WAIT_MS;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${WAIT_MS} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const viewable = (x) => windowsTitled(x, TITLE).filter((w) => w.viewable && w.transientFor === null);
const setUp = (launcher) => until(() => launcher.lines().includes('Setup phase completed') || ended(launcher.child), 'start-up');

test('a second start hands over to the running launcher, which raises its window', async () => {
  const x = await startDisplay();
  const env = { ...x, DBUS_SESSION_BUS_ADDRESS: await startBus() };
  const box = makeSandbox();
  stopping.push(() => box.remove());
  const first = startLauncher(box, env);
  await setUp(first);
  const [win] = await until(() => viewable(x).length === 1 && viewable(x), 'the first window');
  unmap(x, win.id);  // put away, as a minimised window is
  assert.equal(mapState(x, win.id), 'IsUnMapped');

  const second = startLauncher(box, env);
  assert.equal(await second.exit(WAIT_MS * 2), 0, second.lines().join('\n'));
  assert.deepEqual(second.lines(), [HANDED_OVER]);
  await until(() => mapState(x, win.id) === 'IsViewable' && isFocused(x, win.id), 'the first window coming back with the focus');
  assert.equal(viewable(x).length, 1);
  assert.ok(!ended(first.child), 'the first launcher runs on');
  assert.equal(first.lines()[0], 'Starting application...');
  assert.ok(!first.lines().includes(HANDED_OVER));
  await first.stop();
});

test('without a session bus every start runs on its own', async () => {
  const x = await startDisplay();
  const box = makeSandbox();
  stopping.push(() => box.remove());
  // An address where no bus listens: GLib must neither find nor start one.
  const env = { ...x, DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(box.root, 'no-bus')}` };
  const launchers = [startLauncher(box, env), startLauncher(box, env)];
  for (const l of launchers) await setUp(l);
  for (const l of launchers) {
    assert.ok(!ended(l.child), l.lines().join('\n'));
    assert.equal(l.lines()[0], 'Starting application...');
  }
  await until(() => viewable(x).length === 2, 'two windows');
  for (const l of launchers) await l.stop();
});
