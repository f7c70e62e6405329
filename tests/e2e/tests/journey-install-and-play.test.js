// Installing the products from the loopback build server, as an entitled player: the downloads
// panel shows the percentage and then the extraction, the row leaves when done and Play starts
// the game, which gets the player's sign-in through the handoff. A cancelled download leaves
// nothing installed; a build that does not match its digest leaves an error row to dismiss.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launcherForFile } from '../lib/setup.js';
import {
  button, click, eventually, isShown, recordTexts, screenshot, waitFor, waitForText,
} from '../lib/player.js';

const run = launcherForFile({ manifest: 'quillmere_products.json', firm: true });

const dialog = By.css('[role="dialog"]');
const row = By.css('.downloads-panel .download-row');
// The panel's rows as the player reads them.
const rows = (driver) => driver.executeScript(`return [...document.querySelectorAll('.downloads-panel .download-row')]
  .map((r) => ({ name: r.querySelector('.download-name')?.textContent ?? '',
                 status: r.querySelector('.download-status')?.textContent ?? '',
                 message: r.querySelector('.download-message')?.textContent ?? null }))`);
const noRows = async (driver) => (await rows(driver)).length === 0;
const heading = (driver) => driver.executeScript('return document.querySelector(".game-heading h2")?.textContent ?? null');
const gameFolder = (id) => path.join(run.app.box.home, 'Games', 'Tellvoxia', id);

async function openGame(driver, name) {
  await click(driver, button(name), `the library entry ${name}`);
  await eventually(driver, async () => (await heading(driver)) === name, `the page of ${name}`);
  await waitForText(driver, 'Install Game');
}

test('install, play, cancel and a build that does not match its digest', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;
  await click(driver, button('Log in to Quillmere Pellucine'), 'the Pellucine log-in button');
  await eventually(driver, async () => !(await isShown(driver, dialog)), 'the sign-in to finish');
  await openGame(driver, 'Quillmere Varnholt');

  // Install: the panel's status goes from percentages to the extraction, then the row leaves.
  const statuses = await recordTexts(driver, '.downloads-panel .download-status', 'install');
  await click(driver, button('Install Game'), 'Install Game');
  await waitFor(driver, row, 'the download row');
  await eventually(driver, () => noRows(driver), 'the row to leave', 30000);
  const seen = await statuses();
  const firstExtracting = seen.findIndex((s) => s.startsWith('Extracting'));
  assert.ok(firstExtracting > 0, `no extraction after the download: ${JSON.stringify(seen)}`);
  assert.ok(seen.slice(0, firstExtracting).every((s) => /^\d+%$/.test(s)), JSON.stringify(seen));

  // Play: the game starts in its folder and the handoff answers it once, with the player's token.
  await click(driver, button('Play Quillmere Varnholt'), 'Play');
  const report = await eventually(driver, async () => run.app.box.gameReport(), 'the game to report');
  assert.equal(report.cwd, path.join(gameFolder('quillmere-prod'), 'bin'));
  assert.equal(report.attempts[0].status, 200, JSON.stringify(report.attempts));
  const handed = JSON.parse(report.attempts[0].body);
  assert.equal(handed.gameId, 'quillmere-prod');
  assert.match(handed.idToken, /^[\w-]+\.[\w-]+\.[\w-]+$/);
  assert.notEqual(report.attempts[1].status, 200, 'the handoff answers only once');
  await waitForText(driver, 'Installed · v1.1.0');

  // Cancel while the build trickles in: the row goes and nothing is left behind. From the keys,
  // the focus goes back to the install button once its row is gone.
  await openGame(driver, 'Quillmere Varnholt (Dev)');
  await (await waitFor(driver, button('Install Game'), 'Install Game')).sendKeys(Key.ENTER);
  await waitFor(driver, By.xpath('//*[contains(@class, "download-status") and contains(., "%")]'), 'a percentage');
  // One download per game: the button says what is happening and takes no second click.
  const installButton = await driver.executeScript(
    'const b = document.querySelector(".install-button"); return { text: b.textContent, disabled: b.disabled };');
  assert.match(installButton.text, /^Downloading…( \d+%)?$/);
  assert.equal(installButton.disabled, true);
  await screenshot(driver, 'game-page-download-running');
  await (await waitFor(driver, button('Cancel Download'), 'Cancel Download')).sendKeys(Key.ENTER);
  await eventually(driver, () => noRows(driver), 'the cancelled row to leave');
  await waitForText(driver, 'Install Game');
  await eventually(driver, () => driver.executeScript('return document.activeElement.textContent === "Install Game"'),
    'the focus on Install Game');
  const left = fs.existsSync(gameFolder('quillmere-dev')) ? fs.readdirSync(gameFolder('quillmere-dev')) : [];
  assert.deepEqual(left, [], 'a cancelled download leaves no files');

  // A build whose bytes do not match the manifest's digest: an error row until dismissed.
  await openGame(driver, 'Quillmere Varnholt (Internal)');
  await click(driver, button('Install Game'), 'Install Game');
  await waitFor(driver, By.css('.downloads-panel .download-error'), 'the error row');
  assert.deepEqual(await rows(driver), [{
    name: 'Quillmere Varnholt (Internal) (0.8.0)',
    status: 'Error',
    message: "The downloaded files did not pass their integrity check, so nothing was installed. Try again; if it fails again, contact the game's support.",
  }]);
  await click(driver, button('Dismiss Error'), 'Dismiss Error');
  await eventually(driver, () => noRows(driver), 'the error row to leave');
  await waitForText(driver, 'Install Game');
});
