// The main window as the configuration describes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startLauncher, call, findXWindow, WAIT_MS } from '../lib/harness.js';
import { displayOf, pressKey, waitForDialogOver } from '../lib/x11.js';

let app;
before(async () => { app = await startLauncher({ dialogs: true }); });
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

test("the page's alert and confirm are the launcher's own dialogs over its window", async () => {
  const { driver, box } = app;
  const env = displayOf(box);
  const cases = [
    { kind: 'confirm', message: 'Uninstall Tidewalk?', key: 'Return', answer: true },
    { kind: 'confirm', message: 'Uninstall Tidewalk?', key: 'Escape', answer: false },
    { kind: 'alert', message: 'The download could not start.', key: 'Return', answer: null },
  ];
  for (const c of cases) {
    // Asked after the script returns: the page then waits on the dialog, not the driver.
    await driver.executeScript(`window.__answer = 'pending';
      setTimeout(() => { window.__answer = window[arguments[0]](arguments[1]) ?? null; }, 0);`, c.kind, c.message);
    const { dialog } = await waitForDialogOver(env, 'Quillmere Launcher', WAIT_MS);
    pressKey(env, dialog, c.key);
    await driver.wait(async () => (await driver.executeScript('return window.__answer')) !== 'pending',
      WAIT_MS, `the answer to the ${c.kind}`);
    assert.equal(await driver.executeScript('return window.__answer'), c.answer, `${c.kind} + ${c.key}`);
  }
  assert.deepEqual(box.scriptDialogs(),
    cases.map((c) => ({ kind: c.kind, title: 'Quillmere Launcher', message: c.message })));
});
