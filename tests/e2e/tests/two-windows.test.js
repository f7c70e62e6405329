// Two launcher windows of one player on one data folder (test builds under automation, with no
// session bus, run side by side): while the first installs a game, the second's install of the
// same game into the same folder is refused and changes nothing; the folder ends whole with the
// first's build and record. Once the first is done, the second may install.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { call, makeSandbox, secondWindowOf, startDriver, startLauncher, WAIT_MS } from '../lib/harness.js';
import { startFirm } from '../lib/firm.js';
import { displayOf } from '../lib/x11.js';

const FOLDER_BUSY = 'Another launcher window is installing this game into the same folder. Wait for it to finish, then try again.';

let firm, first, secondDriver, second;
before(async () => {
  firm = await startFirm();
  const box = makeSandbox({ manifest: 'emberwick_three_games.json', firm });
  first = await startLauncher({ box });
  secondDriver = await startDriver(displayOf(box));
  second = await startLauncher({ box: secondWindowOf(box), driverUrl: secondDriver.url });
});
after(async () => {
  await second?.stop();
  await secondDriver?.stop();
  await first?.stop();
  await firm?.stop();
});

// Every "download-progress" payload the window's page receives, from now on.
async function recordProgress(driver) {
  const r = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const b = window.__LAUNCHER_BRIDGE__;
    window.__progress = [];
    const handler = b.transformCallback((e) => window.__progress.push(e.payload));
    b.invoke('plugin:event|listen', { event: 'download-progress', target: { kind: 'Any' }, handler })
      .then(() => done(null), (e) => done(String(e)));`);
  assert.equal(r, null);
}

async function finished(driver, id) {
  const end = Date.now() + 30000;
  for (;;) {
    const last = (await driver.executeScript('return window.__progress')).filter((p) => p.id === id).at(-1);
    if (last && ['completed', 'cancelled'].includes(last.status) || last?.status.startsWith('error: ')) return last.status;
    if (Date.now() > end) throw new Error(`download ${id} did not end: ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function filesUnder(dir) {
  return fs.readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile()).map((e) => path.relative(dir, path.join(e.path, e.name))).sort();
}

test('one folder, one writer: the second window is refused until the first is done', async () => {
  const { box } = first;
  const installDir = path.join(box.home, 'Games', 'Tellvoxia');
  const folder = path.join(installDir, 'tidewalk');
  const manifest = await call(first.driver, 'read_game_manifest', { gameId: 'tidewalk', language: 'en' });
  assert.ok(manifest.ok, JSON.stringify(manifest));
  const url = Object.fromEntries(JSON.parse(manifest.value).builds.map((b) => [b.version, b.platforms.linux.fullUrl]));
  const install = (app, version) => call(app.driver, 'download_game',
    { gameId: 'tidewalk', url: url[version], installDir, platform: 'linux', version, gameName: 'Tidewalk' });
  await recordProgress(first.driver);
  await recordProgress(second.driver);

  const started = await install(first, '1.0.0');
  assert.ok(started.ok, JSON.stringify(started));
  assert.deepEqual(await install(second, '1.1.0'), { ok: false, error: FOLDER_BUSY, type: 'string' });
  assert.deepEqual(await second.driver.executeScript('return window.__progress'), []);

  assert.equal(await finished(first.driver, started.value), 'completed');
  assert.deepEqual(filesUnder(folder), ['bin/game', 'data/version.txt']);
  assert.equal(fs.readFileSync(path.join(folder, 'data', 'version.txt'), 'utf8').trim(), 'tidewalk 1.0.0');
  const record = await call(second.driver, 'get_game_installation', { gameId: 'tidewalk' });
  assert.equal(record.value?.version, '1.0.0', JSON.stringify(record));
  assert.equal(record.value?.executable_path, path.join(folder, 'bin', 'game'));

  // The first window let go when its record was written.
  const replaced = await install(second, '1.1.0');
  assert.ok(replaced.ok, JSON.stringify(replaced));
  assert.equal(await finished(second.driver, replaced.value), 'completed');
  assert.equal(fs.readFileSync(path.join(folder, 'data', 'version.txt'), 'utf8').trim(), 'tidewalk 1.1.0');
});
