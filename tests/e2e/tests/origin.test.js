// Pages of another origin never reach the bridge: navigation off the application origin is
// refused, and links meant for the outside open in the system's handler instead.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { Button, By, Key } from 'selenium-webdriver';
import { startLauncher, call, isPlaceholderPage, WAIT_MS } from '../lib/harness.js';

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

// Puts a link on top of the page and clicks it as a user would, holding `keys`; or, with
// `button`, dispatches a click of that button, which a real pointer only sends as auxclick.
async function clickLink(driver, { href, target = '_blank', keys = [], button, handled = false }) {
  await driver.executeScript(`
    const [href, target, handled] = arguments;
    const a = document.createElement('a');
    a.href = href; a.target = target; a.textContent = 'e2e link'; a.id = 'e2e-link';
    a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:2147483647;background:#fff;padding:8px';
    if (handled) a.addEventListener('click', (e) => e.preventDefault());
    document.body.appendChild(a);`, href, target, handled);
  if (button !== undefined) {
    await driver.executeScript(`
      document.getElementById('e2e-link').dispatchEvent(
        new MouseEvent('click', { bubbles: true, cancelable: true, button: arguments[0] }));`, button);
  } else {
    let actions = driver.actions().move({ origin: await driver.findElement(By.id('e2e-link')) });
    for (const key of keys) actions = actions.keyDown(key);
    actions = actions.press(Button.LEFT).release(Button.LEFT);
    for (const key of [...keys].reverse()) actions = actions.keyUp(key);
    await actions.perform();
  }
  await driver.executeScript('document.getElementById("e2e-link").remove()');
}

test('the link handler leaves alone what is not a plain click on an outside web link', async () => {
  const { driver, box } = app;
  const refused = [
    { href: 'http://127.0.0.1:9/alt', keys: [Key.ALT] },
    { href: 'http://127.0.0.1:9/meta', keys: [Key.META] },
    { href: 'http://127.0.0.1:9/middle', button: 1 },
    { href: 'http://127.0.0.1:9/right', button: 2 },
    { href: 'http://127.0.0.1:9/handled', handled: true },
    { href: 'app://localhost/same-origin' },
    { href: 'ftp://127.0.0.1:9/file' },
  ];
  for (const c of refused) await clickLink(driver, c);
  // A plain dispatched click afterwards: once it has been opened, every click before it has been
  // handled, and dispatched clicks do reach the handler.
  const marker = 'http://127.0.0.1:9/marker';
  await clickLink(driver, { href: marker, button: 0 });
  await driver.wait(() => box.opened().includes(marker), WAIT_MS, 'the marker link');
  for (const c of refused) assert.ok(!box.opened().includes(c.href), `${c.href} was opened`);
  assert.match(await driver.getCurrentUrl(), /^app:\/\/localhost\//);
});

test('files of the page origin carry their content type as a header', async () => {
  const { driver } = app;
  const got = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const script = document.querySelector('script[src]').getAttribute('src');
    const paths = ['/index.html', script, '/e2e/add.wasm'];
    Promise.all(paths.map((p) => fetch(p).then((r) => r.headers.get('content-type'))))
      .then(done, (e) => done(String(e)));`);
  assert.deepEqual(got, ['text/html; charset=utf-8', 'text/javascript; charset=utf-8', 'application/wasm']);
});

test('a WebAssembly module of the page origin compiles while it streams', async () => {
  const got = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    WebAssembly.compileStreaming(fetch('/e2e/add.wasm'))
      .then((m) => WebAssembly.instantiate(m))
      .then((i) => done(i.exports.add(2, 3)), (e) => done(String(e)));`);
  assert.equal(got, 5);
});

test('the page may show https images but no plain-http ones', async (t) => {
  const { driver } = app;
  if (await isPlaceholderPage(driver)) return t.skip('the placeholder page has no policy');
  // Both on loopback port 1, where nothing listens: the policy decides before any connection.
  await driver.executeScript(`
    window.__e2eBlocked = [];
    window.__e2eSettled = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__e2eBlocked.push(e.blockedURI));
    for (const src of ['https://127.0.0.1:1/art.png', 'http://127.0.0.1:1/art.png']) {
      const img = new Image();
      img.onload = img.onerror = () => window.__e2eSettled.push(src);
      img.src = src;
    }`);
  await driver.wait(async () => driver.executeScript(
    'return window.__e2eSettled.length === 2 && window.__e2eBlocked.some((u) => u.startsWith("http:"))'),
  WAIT_MS, 'both images settled and the http one refused');
  const blocked = await driver.executeScript('return window.__e2eBlocked');
  assert.ok(!blocked.some((u) => u.startsWith('https:')), blocked.join(', '));
});
