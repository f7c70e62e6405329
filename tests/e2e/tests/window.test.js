// The main window as the configuration describes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startLauncher, call, findXWindow } from '../lib/harness.js';

let app;
before(async () => { app = await startLauncher(); });
after(async () => { await app?.stop(); });

test('the window opens at 1280 by 800 with the configured title', async () => {
  const rect = await app.driver.manage().window().getRect();
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 800);
  const x = findXWindow(app.box, 'Quillmere Launcher');
  assert.ok(x, 'xwininfo (x11-utils) is needed to read the window title');
  assert.ok(!x.missing, `no X window titled "Quillmere Launcher":\n${x.tree}`);
});

test('the window cannot be made smaller than 1024 by 600, and can grow', async () => {
  const win = app.driver.manage().window();
  await win.setRect({ width: 640, height: 400 });
  let rect = await win.getRect();
  assert.ok(rect.width >= 1024 && rect.height >= 600, `shrunk to ${rect.width}x${rect.height}`);
  await win.setRect({ width: 1100, height: 700 });
  rect = await win.getRect();
  assert.deepEqual([rect.width, rect.height], [1100, 700]);
  await win.setRect({ width: 1280, height: 800 });
});

test('the page is served from the application origin and the version is 0.0.62', async () => {
  const url = await app.driver.getCurrentUrl();
  assert.match(url, /^app:\/\/localhost\//);
  assert.deepEqual(await call(app.driver, 'plugin:app|version', {}), { ok: true, value: '0.0.62' });
});
