// The admin console of a firm's own game server: a player opens the Admin tab, signs in as the
// server's administrator, creates invite codes and copies them, then grants and revokes an
// entitlement, and signs out again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { call } from '../lib/harness.js';
import { gameServerWithAdmin } from '../lib/setup.js';
import {
  button, click, eventually, logInToGameServer, screenshot, text, waitFor, waitForText, waitForTextGone,
} from '../lib/player.js';

const run = gameServerWithAdmin();

const countField = By.xpath('//label[normalize-space(.)="Count:"]//input');
const valueOf = (driver, locator) => driver.findElement(locator).then((el) => el.getAttribute('value'));
const texts = (driver, selector) =>
  driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);
// Typing over a field's text, as a person selecting it all first does.
async function replaceIn(driver, label, value) {
  const el = await waitFor(driver, By.xpath(`//label[.//span[.="${label}"]]//input`), `the field "${label}"`);
  await driver.executeScript('arguments[0].focus(); arguments[0].select()', el);
  await el.sendKeys(value);
}
const alertText = (driver) => driver.executeScript('return document.querySelector(".admin-tab [role=alert]")?.textContent ?? null');

test('an admin signs in, creates and copies invites, grants and revokes an entitlement', async (t) => {
  const { driver } = run.app;
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const [player] = run.firm.info.accounts;
  const [admin] = run.firm.info.admins;

  // The player signs in to the game server first; the Admin tab needs a signed-in player.
  await logInToGameServer(driver, player);

  await click(driver, button('Admin'), 'the Admin tab');
  await waitForText(driver, 'Enter your admin credentials to access the management panel.');
  // The player's own e-mail is offered; the player is no admin of this server.
  assert.equal(await valueOf(driver, By.xpath('//label[.//span[.="Email"]]//input')), player.email);
  await replaceIn(driver, 'Password', player.password);
  await click(driver, button('Sign In'), 'the Sign In button');
  await eventually(driver, async () => (await alertText(driver)) === 'invalidAdminCredentials', 'the refusal');

  await replaceIn(driver, 'Email', admin.email);
  await replaceIn(driver, 'Password', admin.password);
  await (await driver.findElement(By.xpath('//label[.//span[.="Password"]]//input'))).sendKeys(Key.ENTER);
  await waitFor(driver, text('Admin Panel'), 'the Admin Panel');

  // Three codes; the field replaces what it held.
  const count = await waitFor(driver, countField, 'the invite count');
  await driver.executeScript('arguments[0].focus(); arguments[0].select()', count);
  await count.sendKeys('3');
  assert.equal(await count.getAttribute('value'), '3');
  await click(driver, button('Generate'), 'the Generate button');
  await waitForText(driver, 'Generated 3 codes');
  const codes = await texts(driver, '.admin-code-row .admin-mono');
  assert.equal(codes.length, 3);
  await screenshot(driver, 'admin-invites');

  // Copy All puts them on the desktop's clipboard, one per line; a one-line field takes the
  // line breaks as blanks.
  await click(driver, button('Copy All'), 'the Copy All button');
  await waitFor(driver, button('Copied!'), 'the Copied! marker');
  const lookup = await waitFor(driver, By.xpath('//label[.//span[.="Player Email"]]//input'), 'the Player Email field');
  await lookup.click();
  await lookup.sendKeys(Key.chord(Key.CONTROL, 'v'));
  await eventually(driver, async () => (await lookup.getAttribute('value')).split(/\s+/).join() === codes.join(),
    'the pasted codes');

  // The server lists them as available.
  await click(driver, button('Refresh'), 'the Refresh button of Browse Invites');
  await eventually(driver, async () => {
    const rows = await driver.executeScript(`return [...document.querySelectorAll('.admin-table tbody tr')]
      .map((r) => [...r.children].map((c) => c.textContent))`);
    return codes.every((code) => rows.some((r) => r[0] === code && r[2] === 'Available'));
  }, 'the new codes in the invite list');

  // Grant the game, then take it away again.
  await replaceIn(driver, 'Player Email', player.email);
  await click(driver, button('Lookup'), 'the Lookup button');
  await waitForText(driver, `Entitlements for ${player.email}:`);
  await waitForText(driver, 'No entitlements');
  await waitForText(driver, 'No harrowgate entitlement');
  await click(driver, button('Grant Access'), 'the Grant Access button');
  await waitFor(driver, button('Revoke'), 'the Revoke button of the granted entitlement');
  assert.deepEqual(await texts(driver, '.admin-list-row .admin-mono'), ['harrowgate']);
  await waitForTextGone(driver, 'No harrowgate entitlement');
  await click(driver, button('Revoke'), 'the Revoke button');
  await waitForText(driver, 'No harrowgate entitlement');
  await waitForText(driver, 'No entitlements');
  assert.equal(await alertText(driver), null);

  await click(driver, button('Sign Out Admin'), 'the Sign Out Admin button');
  await waitForText(driver, 'Enter your admin credentials to access the management panel.');
});

// The console names the file to upload, but only one the user picked in the file dialog leaves
// the machine.
test('the card data upload sends only a file the file dialog returned', async () => {
  const { driver, box } = run.app;
  const [admin] = run.firm.info.admins;
  const apiUri = 'http://games.emberwick.example.test';
  assert.deepEqual(await call(driver, 'admin_login', { apiUri, email: admin.email, password: admin.password }), { ok: true, value: null });
  const csv = path.join(box.home, 'cards.csv');
  fs.writeFileSync(csv, 'sku,name\n1,Drake\n');
  for (const filePath of ['/etc/passwd', csv]) {
    assert.deepEqual(await call(driver, 'admin_upload_card_data', { apiUri, filePath, partialUpdate: false }),
      { ok: false, error: `Only a file chosen in the file dialog can be uploaded: ${filePath}`, type: 'string' });
  }
  box.answerDialog([csv]);
  assert.deepEqual(await call(driver, 'plugin:dialog|open', { options: { multiple: false } }), { ok: true, value: csv });
  const sent = await call(driver, 'admin_upload_card_data', { apiUri, filePath: csv, partialUpdate: false });
  assert.equal(sent.ok, true, JSON.stringify(sent));
  assert.deepEqual(sent.value, { success: true, totalCards: 1, insertedSkus: 1, removedCards: 1, message: 'cards.csv replaced the catalogue' });
  await call(driver, 'admin_logout', {});
});
