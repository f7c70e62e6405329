// The booted window draws something: a screenshot of it is not one flat colour.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, windowScreenshot, WAIT_MS } from '../lib/harness.js';
import { decodePng, colourStats } from '../lib/png.js';

let app;
before(async () => { app = await startLauncher(); });
after(async () => { await app?.stop(); });

test('a screenshot of the booted window is not blank', async () => {
  const { driver } = app;
  // Booted: the page has text (the screenshot waits for two frames drawn since).
  await driver.wait(() => driver.executeScript('return document.body && document.body.innerText.trim().length > 0'),
    WAIT_MS, 'page text');
  const png = Buffer.from(await windowScreenshot(driver), 'base64');
  if (process.env.QUILL_E2E_SCREENSHOT_DIR) {
    fs.writeFileSync(path.join(process.env.QUILL_E2E_SCREENSHOT_DIR, 'booted.png'), png);
  }
  const image = decodePng(png);
  assert.equal(image.width, 1280);
  assert.equal(image.height, 800);
  const { distinct, topShare } = colourStats(image);
  assert.ok(distinct >= 8, `only ${distinct} colours`);
  assert.ok(topShare < 0.99, `${(topShare * 100).toFixed(1)}% of the window is one colour`);
});
