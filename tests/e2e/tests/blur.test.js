// The window draws without composited layers, where a backdrop filter draws nothing, so the page
// blurs for itself what lies under the header, a dialog and the debug console. Splash art of
// fine stripes shows how: sharp in the open, soft under each of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { boxOf, windowScreenshot } from '../lib/harness.js';
import { decodePng, sharpestStep } from '../lib/png.js';
import { launcherForFile } from '../lib/setup.js';
import { button, click, eventually, isShown, waitFor, waitForText } from '../lib/player.js';

// Black and white stripes 4 px wide: any blur of a few pixels evens them out.
const STRIPES = `data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="800">'
  + '<defs><pattern id="s" width="8" height="8" patternUnits="userSpaceOnUse"><rect width="4" height="8" fill="#fff"/></pattern></defs>'
  + '<rect width="1280" height="800" fill="url(#s)"/></svg>')}`;

const run = launcherForFile({
  manifest: 'quillmere_products.json',
  firm: true,
  editManifest: (manifest) => manifest.games.forEach((game) => { game.splashArt = STRIPES; }),
});

const dialog = By.css('[role="dialog"]');
// Boxes of the 1280 by 800 window besides the header's company name: the header between its
// brand and its buttons; the main area's empty top right, where the art shows through.
const HEADER = [340, 4, 1000, 60];
const OPEN_ART = [900, 70, 1140, 90];
const steps = async (driver) => {
  const company = await boxOf(driver, '.shell-company');
  const image = decodePng(Buffer.from(await windowScreenshot(driver), 'base64'));
  return { company: sharpestStep(image, company), header: sharpestStep(image, HEADER), art: sharpestStep(image, OPEN_ART) };
};

test('what lies under a dialog, the console and the header over splash art is blurred', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;

  // Signed out: the dialog the session check opens lies over the header's name.
  await waitFor(driver, dialog, 'the Pellucine dialog');
  await waitForText(driver, 'Log in to Quillmere Pellucine to view your games.');
  const underDialog = await steps(driver);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await eventually(driver, async () => !(await isShown(driver, dialog)), 'Escape to close the dialog');
  const open = await steps(driver);
  assert.ok(open.company > 40, `the company's name is drawn sharp (step ${open.company})`);
  assert.ok(underDialog.company < 12, `under the dialog it is blurred (step ${underDialog.company})`);

  // Signed in, the game's art lies behind the whole window.
  await click(driver, button('Quillmere Pellucine account'), 'the notice\'s account button');
  await click(driver, button('Log in to Quillmere Pellucine'), 'the log-in button');
  await eventually(driver, async () => !(await isShown(driver, dialog)), 'the sign-in to finish');
  await waitForText(driver, 'Install Game');
  const art = await steps(driver);
  assert.ok(art.art > 40, `the art is drawn sharp in the open (step ${art.art})`);
  assert.ok(art.header < 12, `under the header it is blurred (step ${art.header})`);

  await driver.actions().sendKeys('~').perform();
  await waitForText(driver, 'Debug Console');
  const underConsole = await steps(driver);
  assert.ok(underConsole.company < 12, `under the console the company's name is blurred (step ${underConsole.company})`);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
});
