// A firm with three games: the library lists them, the selection follows the player's clicks,
// the game page shows the builds from the firm's server, and a language without a manifest falls
// back to English with a banner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launcherForFile } from '../lib/setup.js';
import { button, click, eventually, screenshot, waitFor, waitForText, waitForTextGone } from '../lib/player.js';

const run = launcherForFile({ manifest: 'emberwick_three_games.json', firm: true });

const entries = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('nav[aria-label="Library"] button')]
    .map((b) => ({ name: b.getAttribute('aria-label'), selected: b.getAttribute('aria-current') === 'true' }))`);
const badge = (driver) => driver.executeScript('return document.querySelector(".version-box .game-badge")?.textContent');
const heading = (driver) => driver.executeScript('return document.querySelector(".game-heading h2")?.textContent ?? null');

test('the library, the selection, the builds and the language fallback', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;
  await waitForText(driver, '3 games');
  assert.deepEqual(await entries(driver), [
    { name: 'Tidewalk', selected: true },
    { name: 'Cinder Vale', selected: false },
    { name: 'Lumen Drift', selected: false },
  ]);

  // The first game is selected at start; its page shows both builds, newest first.
  await waitForText(driver, 'Latest Version');
  assert.equal(await heading(driver), 'Tidewalk');
  const versions = await waitFor(driver, By.css('select[aria-label="Version"]'), 'the version selector');
  const options = await driver.executeScript('return [...arguments[0].options].map((o) => o.textContent)', versions);
  assert.equal(options.length, 2);
  assert.equal(options[0], 'Latest (1.1.0)');
  assert.match(options[1], /^v1\.0\.0 - Oct \d, 2026$/);
  await waitForText(driver, 'Install Game');
  await waitForText(driver, 'Default location');
  await screenshot(driver, 'library');

  // Korean is listed but the firm has no Korean manifest: English stays, "ko" stays chosen.
  await click(driver, button('ko'), 'the language button ko');
  await waitForText(driver, 'The manifest file for Korean is not available. Showing content in English instead.');
  assert.equal(await driver.findElement(button('ko')).getAttribute('aria-pressed'), 'true');
  assert.equal(await badge(driver), '1.1.0');

  // Picking another game moves the selection and loads that game's own page afresh.
  await click(driver, button('Cinder Vale'), 'the library entry Cinder Vale');
  await eventually(driver, async () => (await heading(driver)) === 'Cinder Vale', 'the Cinder Vale page');
  assert.deepEqual((await entries(driver)).map((e) => e.selected), [false, true, false]);
  await waitForText(driver, 'Released: ');
  await waitForTextGone(driver, 'The manifest file for Korean');
  assert.equal(await badge(driver), '2.0.0');
  assert.equal((await driver.findElements(By.css('select[aria-label="Version"]'))).length, 0, 'one build needs no selector');
});
