// The window at its smallest (1024x600) and large (1600x1000), with a download running: the
// Downloads panel and the "Powered by" badge lie over nothing the player must read (the install
// path, the location buttons), and the tab bar stays under its tab after each resize.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launcherForFile } from '../lib/setup.js';
import { button, click, eventually, isShown, screenshot, waitFor } from '../lib/player.js';

const run = launcherForFile({ manifest: 'quillmere_products.json', firm: true });

const rects = (driver) => driver.executeScript(`
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
  const one = (s) => box(document.querySelector(s));
  return {
    panel: one('.downloads-panel'), badge: one('.powered-by-badge'),
    path: one('.location-path'), actions: one('.location-actions'),
    tab: one('.game-tab.selected'), bar: one('.game-tabs-bar'),
  };`);
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

test('at 1024x600 and 1600x1000 the overlays leave the install path clear and the tab bar follows its tab', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;
  await click(driver, button('Log in to Quillmere Pellucine'), 'the Pellucine log-in button');
  await eventually(driver, async () => !(await isShown(driver, By.css('[role="dialog"]'))), 'the sign-in to finish');
  // The development build trickles in for as long as the test needs it.
  await click(driver, button('Quillmere Varnholt (Dev)'), 'the Dev tile');
  await click(driver, button('Install Game'), 'Install Game');
  await waitFor(driver, By.xpath('//*[contains(@class, "download-status") and contains(., "%")]'), 'a percentage');

  for (const [width, height] of [[1024, 600], [1600, 1000]]) {
    await driver.manage().window().setRect({ width, height });
    await eventually(driver, async () => (await driver.executeScript('return [innerWidth, innerHeight]')).join() === `${width},${height}`,
      `the window at ${width}x${height}`);
    // The bar follows on the resize's next frames.
    const r = await eventually(driver, async () => {
      const now = await rects(driver);
      const centre = (x) => (x.left + x.right) / 2;
      return Math.abs(centre(now.bar) - centre(now.tab)) < 1 ? now : false;
    }, `the tab bar under its tab at ${width}x${height}`);
    for (const overlay of ['panel', 'badge']) {
      for (const what of ['path', 'actions']) {
        assert.ok(!overlaps(r[overlay], r[what]), `at ${width}x${height} the ${overlay} lies over the ${what}: ${JSON.stringify(r)}`);
      }
    }
    await screenshot(driver, `game-page-download-running-${width}x${height}`);
  }
  await click(driver, button('Cancel Download'), 'Cancel Download');
});
