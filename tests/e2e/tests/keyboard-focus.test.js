// From the keyboard, a control that is disabled while it works keeps the player's place: the
// engine drops the focus to the page when the control turns disabled, and it comes back to the
// control once the work is done.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { gameServerWithAdmin } from '../lib/setup.js';
import { button, click, eventually, field, logInToGameServer, text, typeInto, waitFor } from '../lib/player.js';

const run = gameServerWithAdmin();

const hasFocus = (driver, el) => driver.executeScript('return document.activeElement === arguments[0]', el);
// Enter on `el`, then waits for `done` with the focus back on `el`.
async function enterAndBack(driver, el, what, done) {
  await el.sendKeys(Key.ENTER);
  await eventually(driver, async () => (await done()) && (await el.isEnabled()) && (await hasFocus(driver, el)),
    `the focus back on ${what}`);
}

test('the focus comes back to a busy control, and a dialog no control opened leaves it in the header', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;
  const [player] = run.firm.info.accounts;
  const [admin] = run.firm.info.admins;

  // A wrong password sent with Enter: every field is disabled while it is checked.
  await waitFor(driver, By.css('[role="dialog"]'), 'the sign-in dialog the session check opens');
  await typeInto(driver, 'Email', player.email);
  await typeInto(driver, 'Password', 'not-the-password');
  const error = By.css('[role="dialog"] [role="alert"]');
  await enterAndBack(driver, await waitFor(driver, field('Password'), 'the Password field'), 'the Password field',
    async () => (await driver.findElements(error)).length > 0);

  // Escape on that dialog, which no control opened: the focus goes to the header's account button,
  // and Enter there opens the dialog again.
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await eventually(driver, () => driver.executeScript(
    'const a = document.activeElement; return a.matches(".shell-header button") && a.textContent === "Log in"'),
  "the focus on the header's Log in button");
  await driver.switchTo().activeElement().sendKeys(Key.ENTER);
  await logInToGameServer(driver, player);
  // The reload after the sign-in builds the header again; the focus stays in it.
  await eventually(driver, () => driver.executeScript(
    'const a = document.activeElement; return a.matches(".shell-header button") && a.textContent === "Account"'),
  "the focus on the header's Account button");

  await click(driver, button('Admin'), 'the Admin tab');
  await typeInto(driver, 'Password', admin.password);
  await enterAndBack(driver, await waitFor(driver, button('Sign In'), 'Sign In'), 'Sign In',
    async () => (await driver.findElements(By.css('.admin-tab [role=alert]'))).length > 0);
  await typeInto(driver, 'Email', admin.email);
  await (await waitFor(driver, field('Password'), 'the Password field')).sendKeys(Key.ENTER);
  await waitFor(driver, text('Admin Panel'), 'the Admin Panel');
  // The sign-in form gave way to the panel it unlocked: the focus is on the panel's first control.
  await eventually(driver, () => driver.executeScript(
    'const a = document.activeElement; return a !== document.body && a.closest(".admin-tab") !== null'),
  'the focus in the admin panel');

  await typeInto(driver, 'Player Email', player.email);
  const shows = (pattern) => async () => pattern.test(await driver.executeScript('return document.body.innerText'));
  for (const [label, done] of [
    ['Generate', shows(/Generated \d+ codes/)],
    ['Refresh', async () => (await driver.findElements(By.css('.admin-table tbody tr'))).length > 0],
    ['Lookup', shows(/Entitlements for \S+:/)],
  ]) {
    await enterAndBack(driver, await waitFor(driver, button(label), label), label, done);
  }
});
