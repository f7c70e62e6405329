// Pages of another origin never reach the bridge: navigation off the application origin is
// refused, and links meant for the outside open in the system's handler instead.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { By } from 'selenium-webdriver';
import { startLauncher, call, WAIT_MS } from '../lib/harness.js';

let app;
let server;
let hits = [];
let origin;

before(async () => {
  // Loopback only; it serves a page that would try the bridge if it were ever loaded.
  server = http.createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<script>window.webkit.messageHandlers.launcher.postMessage("{}")</script>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  app = await startLauncher();
});
after(async () => {
  await app?.stop();
  await new Promise((resolve) => server.close(resolve));
});

async function settle(driver) {
  // A bridge round trip and two animation frames after the attempt.
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  return call(driver, 'plugin:app|version', {});
}

test('the window refuses to navigate to another origin', async () => {
  const { driver } = app;
  for (const how of ['location', 'iframe', 'window.open']) {
    await driver.executeScript(`
      const [how, url] = arguments;
      if (how === 'location') window.location.href = url;
      if (how === 'iframe') { const f = document.createElement('iframe'); f.src = url; document.body.appendChild(f); }
      if (how === 'window.open') window.open(url, '_blank');`, how, `${origin}/${how}`);
    assert.deepEqual(await settle(driver), { ok: true, value: '0.0.62' }, how);
    assert.match(await driver.getCurrentUrl(), /^app:\/\/localhost\//, how);
  }
  assert.deepEqual(hits, [], 'the foreign server was never asked for anything');
});

test('a link to the outside opens in the system handler, not in the window', async () => {
  const { driver, box } = app;
  const cases = [
    { target: '_blank', href: `${origin}/release-notes` },
    { target: '', href: 'https://example.invalid/page' },
  ];
  for (const c of cases) {
    await driver.executeScript(`
      const [href, target] = arguments;
      const a = document.createElement('a');
      a.href = href; a.target = target; a.textContent = 'outside link'; a.id = 'e2e-link';
      a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:2147483647;background:#fff;padding:8px';
      document.body.appendChild(a);`, c.href, c.target);
    await driver.findElement(By.id('e2e-link')).click();
    await driver.executeScript('document.getElementById("e2e-link").remove()');
    await driver.wait(() => box.opened().includes(c.href), WAIT_MS, `system opener for ${c.href}`);
  }
  assert.match(await driver.getCurrentUrl(), /^app:\/\/localhost\//);
  assert.deepEqual(hits, []);
});
