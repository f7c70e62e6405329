// Start-up: the stderr lines in their order, the manifests folders beside the executable, and
// exit status 101 for fatal start-up errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, makeSandbox, WAIT_MS } from '../lib/harness.js';

const quoted = (p) => `"${p}"`;

function assertInOrder(lines, expected) {
  let at = 0;
  for (const want of expected) {
    const found = lines.indexOf(want, at);
    assert.ok(found >= 0, `missing or out of order: ${want}\nstderr:\n${lines.join('\n')}`);
    at = found + 1;
  }
}

const cases = [
  {
    name: 'with a client manifests folder',
    clientDir: true,
    lines: (box, embedded) => [
      'Starting application...',
      'Setup phase started',
      `Using client manifest directory from KAVRO_CLIENT_MANIFEST_DIR: ${quoted(box.clientDir)}`,
      `Source manifests directory: ${quoted(box.clientDir)}`,
      `Embedded manifests directory: ${quoted(embedded)}`,
      'Setup phase completed',
    ],
  },
  {
    name: 'with nothing special',
    clientDir: false,
    lines: (box, embedded) => [
      'Starting application...',
      'Setup phase started',
      `Using manifests path for production: ${quoted(embedded)}`,
      `Source manifests directory: ${quoted(embedded)}`,
      `Embedded manifests directory: ${quoted(embedded)}`,
      'Setup phase completed',
    ],
  },
];

for (const c of cases) {
  test(`start-up lines ${c.name}`, async () => {
    const app = await startLauncher({ clientDir: c.clientDir });
    try {
      const { box, driver } = app;
      const embedded = path.join(box.root, 'bin', 'manifests');
      await driver.wait(() => box.stderrLines().includes('Setup phase completed'), WAIT_MS);
      const lines = box.stderrLines();
      assert.equal(lines[0], 'Starting application...');
      assertInOrder(lines, c.lines(box, embedded));
      assert.ok(fs.statSync(path.join(embedded, 'game-manifests')).isDirectory());
    } finally {
      await app.stop();
    }
  });
}

// Runs the launcher outside WebDriver, bounded, with its own virtual display when asked.
function runDirect(box, { display }) {
  const env = { ...process.env, XDG_DATA_HOME: box.dataHome, NO_AT_BRIDGE: '1' };
  delete env.KAVRO_CLIENT_MANIFEST_DIR;
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const [cmd, args] = display
    ? ['xvfb-run', ['-a', '-s', '-screen 0 1280x800x24', box.exe]]
    : [box.exe, []];
  return spawnSync(cmd, args, { env, encoding: 'utf8', timeout: 60000, killSignal: 'SIGKILL' });
}

test('a file named manifests beside the executable ends start-up with status 101', () => {
  const box = makeSandbox({ clientDir: false });
  try {
    fs.writeFileSync(path.join(box.root, 'bin', 'manifests'), 'not a folder');
    const r = runDirect(box, { display: true });
    assert.equal(r.status, 101, r.stderr);
    const lines = r.stderr.split('\n');
    assert.ok(lines.some((l) => l.startsWith('Failed to create game-manifests directory: ')), r.stderr);
    assert.ok(!lines.includes('Setup phase completed'));
  } finally {
    box.remove();
  }
});

test('a launcher that cannot open its window exits with status 101', () => {
  const box = makeSandbox({ clientDir: false });
  try {
    const r = runDirect(box, { display: false });
    assert.equal(r.status, 101, r.stderr);
    assert.equal(r.stderr.split('\n')[0], 'Starting application...');
    assert.match(r.stderr, /error while running the application: /);
  } finally {
    box.remove();
  }
});
