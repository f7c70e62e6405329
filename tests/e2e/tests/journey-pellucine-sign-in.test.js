// Signing in to the products with a Pellucine account: the launcher opens the system browser
// (a stand-in that plays it against the fake identity provider over HTTPS) and waits for the
// loopback callback. An entitled account sees the products' games; an account without the
// access sees why, and is told how to use another one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { launcherForFile } from '../lib/setup.js';
import { bodyText, button, click, eventually, isShown, waitFor, waitForText } from '../lib/player.js';

const run = launcherForFile({ manifest: 'quillmere_products.json', firm: true });

const dialog = By.css('[role="dialog"]');
const library = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('nav[aria-label="Library"] button')]
    .map((b) => b.getAttribute('aria-label'))`);
const panelText = (driver) => driver.executeScript('return document.querySelector(\'[role="dialog"]\')?.innerText ?? ""');

test('an entitled account sees the products; one without the access sees why', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;

  // Signed out: the notice, and the dialog opened by the session check.
  await waitForText(driver, 'Log in to Quillmere Pellucine to view your games.');
  await waitFor(driver, dialog, 'the Pellucine dialog');
  assert.deepEqual(await library(driver), [], 'no product is listed before a sign-in');

  // Once closed after the sign-in, the dialog stays closed while the manifests reload.
  await driver.executeScript(`
    window.__dialogShown = [true];
    new MutationObserver(() => {
      const open = document.querySelector('[role="dialog"]') !== null;
      if (window.__dialogShown.at(-1) !== open) window.__dialogShown.push(open);
    }).observe(document.body, { childList: true, subtree: true });`);
  await click(driver, button('Log in to Quillmere Pellucine'), 'the Pellucine log-in button');
  await eventually(driver, async () => !(await isShown(driver, dialog)), 'the dialog to close after the sign-in');
  assert.match(run.app.box.opened(), new RegExp(`^https://${run.firm.idp.host.replaceAll('.', '\\.')}/authorize\\?`, 'm'));

  // The account grants production and pre-production access: all three products are listed,
  // the first is selected and its builds come from the products' HTTPS server.
  await eventually(driver, async () => (await library(driver)).length === 3, 'the products in the library');
  assert.deepEqual(await library(driver),
    ['Quillmere Varnholt', 'Quillmere Varnholt (Dev)', 'Quillmere Varnholt (Internal)']);
  await waitForText(driver, 'Latest Version');
  await waitForText(driver, 'Install Game');
  assert.deepEqual(await driver.executeScript('return window.__dialogShown'), [true, false]);

  // The account button bears the account's name; the panel lists what it grants.
  // The manifests reload once the sign-in is over, and that reload closes a dialog opened while
  // it runs; on a busy machine it can end after the products show. The player opens the panel
  // again, as this does, until it stays.
  await eventually(driver, async () => {
    if (!(await isShown(driver, dialog))) await click(driver, button('Wren Halloway'), 'the account button');
    return (await panelText(driver)).includes('wren@pellucine.example.test');
  }, 'the account panel');
  const card = await panelText(driver);
  for (const line of ['Wren Halloway', 'wren@pellucine.example.test', 'Quillmere Pellucine access',
    'Pre-production client', 'Production client']) {
    assert.ok(card.includes(line), `the account card lacks "${line}":\n${card}`);
  }
  assert.ok(!card.includes('Card data refresh'), 'no card data access was granted');

  await click(driver, button('Sign out'), 'the Sign out button');
  await waitForText(driver, 'Log in to Quillmere Pellucine to view your games.');
  await eventually(driver, async () => (await library(driver)).length === 0, 'the products to leave the library');

  // Another account, without the products' access.
  await run.firm.setAccount({
    sub: 'auth0|moss', email: 'moss@pellucine.example.test', nickname: 'Moss Ferrant',
    entitlements: { quillmereVarnholtPublic: { grantAccess: false } },
  });
  if (!(await isShown(driver, dialog))) await click(driver, button('Quillmere Pellucine account'), 'the account notice button');
  await click(driver, button('Log in to Quillmere Pellucine'), 'the Pellucine log-in button');
  await eventually(driver, async () => (await panelText(driver)).includes('Moss Ferrant'), 'the second account in the panel');
  assert.ok((await panelText(driver)).includes(
    'This Quillmere Pellucine account does not include Quillmere access. Sign out to use another account.'));
  assert.ok(!(await panelText(driver)).includes('Quillmere Pellucine access'), 'nothing is granted');
  assert.ok((await bodyText(driver)).includes('This Quillmere Pellucine account does not include access to this game.'));
  assert.deepEqual(await library(driver), []);
});
