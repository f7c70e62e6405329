// The self-update journey in the real window, against a loopback HTTPS update server reached
// through the test seam: the header shows the running version, a signed newer version is
// downloaded with visible progress and installed on "Okay", and the launcher starts again as
// the new executable (a stand-in that reports its version); a tampered artifact is refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startLauncher, boxOf, call, isPlaceholderPage, launcherBinary, windowScreenshot, WAIT_MS } from '../lib/harness.js';
import { decodePng, sharpestStep } from '../lib/png.js';
import {
  ARTIFACT_PATH, FEED_PATH, feedFor, feedHost, makeCertificates, makeRelease, startUpdateServer,
} from '../lib/update.js';

const widget = By.css('.updater-widget');
const modal = (phase) => By.css(`[role="dialog"][data-update-phase="${phase}"]`);

async function waitFor(driver, locator, what) {
  return driver.wait(async () => {
    const found = await driver.findElements(locator);
    return found.length > 0 ? found[0] : false;
  }, WAIT_MS, what);
}

async function waitUntil(driver, condition, what) {
  return driver.wait(async () => condition(), WAIT_MS, what);
}

async function headerText(driver) {
  const found = await driver.findElements(widget);
  return found.length ? found[0].getText() : '';
}

let dir;
let host;
let certs;
let server;
let release;
let placeholder = false;
const reportFile = () => path.join(dir, 'restarted.txt');

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-e2e-update-'));
  host = feedHost();
  certs = makeCertificates(dir, host);
  release = makeRelease(dir, reportFile());
  server = await startUpdateServer(certs);
});

after(async () => {
  await server?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

function feed(version, signature = release.signature) {
  return feedFor(host, version, signature);
}

// What the test seam gives the launcher: the route to our server, its CA, the release key.
function seam() {
  return {
    seam: {
      routes: [{ host, port: 443, to: '127.0.0.1', toPort: server.port }],
      ca: certs.ca,
      updaterPubkey: release.pubkey,
    },
  };
}

async function launch() {
  const app = await startLauncher({ firm: seam() });
  placeholder = await isPlaceholderPage(app.driver);
  return app;
}

test('the header shows the running version, and a stalled feed never holds the window', async (t) => {
  server.state.feed = feed('0.0.62');
  server.state.holdFeed = true;
  server.state.requests = [];
  const app = await launch();
  try {
    if (placeholder) return t.skip('the placeholder page stands in for the web interface');
    const { driver } = app;
    await waitUntil(driver, () => server.state.requests.includes(FEED_PATH), 'the startup check to ask the feed');
    // The check is still waiting for the feed: the window answers and shows the version.
    const dirs = await call(driver, 'get_manifests_dir', {});
    assert.equal(dirs.ok, true, JSON.stringify(dirs));
    await waitUntil(driver, async () => (await headerText(driver)) === 'v0.0.62', 'v0.0.62 in the header');
    assert.deepEqual(await call(driver, 'plugin:app|version', {}), { ok: true, value: '0.0.62' });

    server.state.holdFeed = false;
    server.release();
    const check = await call(driver, 'plugin:updater|check', {});
    assert.deepEqual(check, { ok: true, value: null });
    assert.equal((await driver.findElements(By.css('[role="dialog"]'))).length, 0);
    assert.equal(await headerText(driver), 'v0.0.62');
  } finally {
    server.state.holdFeed = false;
    await app.stop();
  }
});

test('a signed newer version downloads with progress, installs on Okay and restarts as the new executable', async (t) => {
  fs.rmSync(reportFile(), { force: true });
  server.state.feed = feed('0.0.63');
  server.state.artifact = release.artifact;
  server.state.holdArtifactHalf = true;
  server.state.sentHalf = false;
  const app = await launch();
  try {
    if (placeholder) return t.skip('the placeholder page stands in for the web interface');
    const { driver, box } = app;
    const downloading = await waitFor(driver, modal('downloading'), 'the update dialog');
    assert.match(await downloading.getText(), /Downloading version 0\.0\.63…/);
    await waitUntil(driver, () => server.state.sentHalf, 'half of the artifact to be sent');
    const bar = By.css('[role="progressbar"][aria-label="Launcher update progress"]');
    await waitUntil(driver, async () => {
      const now = Number(await (await driver.findElement(bar)).getAttribute('aria-valuenow'));
      return now > 0 && now < 100;
    }, 'a percent between 0 and 100');
    assert.match(await (await driver.findElement(bar)).getAttribute('aria-valuetext'), /^\d+% · [\d.]+ KB of [\d.]+ KB$/);
    assert.match(await headerText(driver), /^\d+%$/);
    const step = sharpestStep(decodePng(Buffer.from(await windowScreenshot(driver), 'base64')), await boxOf(driver, '.shell-company'));
    assert.ok(step < 12, `under the dialog the header's name is blurred (step ${step})`);
    const manifests = path.join(box.root, 'bin', 'manifests');
    assert.ok(fs.existsSync(manifests), 'the manifests stay until the update has verified');

    server.release();
    const ready = await waitFor(driver, modal('ready'), 'the ready dialog');
    assert.match(await ready.getText(), /Launcher update ready/);
    assert.match(await ready.getText(), /Version 0\.0\.63 has finished downloading and is ready to install/);
    assert.equal(await headerText(driver), 'Update ready');
    assert.equal(fs.statSync(box.exe).size, fs.statSync(launcherBinary).size, 'nothing is installed before Okay');
    assert.ok(!fs.existsSync(manifests), 'a verified update takes the stale manifests with it');

    const okay = await ready.findElement(By.xpath('.//button[normalize-space(.)="Okay"]'));
    assert.equal(await okay.getId(), await driver.switchTo().activeElement().getId());
    await okay.click();
    // The window closes and the stand-in starts in its place.
    const until = Date.now() + WAIT_MS;
    while (!fs.existsSync(reportFile()) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    assert.equal(fs.readFileSync(reportFile(), 'utf8'), '0.0.63 0\n');
    assert.deepEqual(fs.readdirSync(path.dirname(box.exe)).sort(), ['quillmere-launcher']);
    assert.match(fs.readFileSync(box.exe, 'utf8'), /^#!\/bin\/sh\nprintf '%s %s\\n' 0\.0\.63/);
  } finally {
    server.state.holdArtifactHalf = false;
    await app.stop();
  }
});

test('a tampered artifact is refused and the launcher stays as it was', async (t) => {
  const tampered = Buffer.from(release.artifact);
  tampered[Math.floor(tampered.length / 2)] ^= 0x01;
  server.state.feed = feed('0.0.63');
  server.state.artifact = tampered;
  server.state.requests = [];
  const app = await launch();
  try {
    if (placeholder) return t.skip('the placeholder page stands in for the web interface');
    const { driver, box } = app;
    await waitUntil(driver, () => server.state.requests.includes(ARTIFACT_PATH), 'the download');
    await waitFor(driver, By.css('.updater-widget[data-update-phase="idle"]'), 'the widget back to idle');
    assert.equal(await headerText(driver), 'v0.0.62');
    assert.equal((await driver.findElements(By.css('[role="dialog"]'))).length, 0);
    await driver.actions().sendKeys('`').perform();
    await waitUntil(driver, async () => (await driver.executeScript('return document.body.innerText'))
      .includes('[Updater] Update check/download failed: The update was refused: its signature did not verify'),
    'the refusal in the debug console');

    assert.equal(fs.statSync(box.exe).size, fs.statSync(launcherBinary).size);
    assert.deepEqual(fs.readdirSync(path.dirname(box.exe)).sort(), ['manifests', 'quillmere-launcher']);
    const still = await call(driver, 'plugin:app|version', {});
    assert.deepEqual(still, { ok: true, value: '0.0.62' });
  } finally {
    await app.stop();
  }
});
