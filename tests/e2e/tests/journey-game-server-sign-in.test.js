// Signing in to a firm's own game server: a wrong password shows the server's own text, a new
// player registers with an invite code, and the sign-in outlives a restart of the launcher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { startLauncher } from '../lib/harness.js';
import { launcherForFile } from '../lib/setup.js';
import { button, click, isShown, screenshot, submitButton, typeInto, waitFor, waitForText } from '../lib/player.js';

const run = launcherForFile({ manifest: 'emberwick_game_server.json', firm: true });

const dialog = By.css('[role="dialog"]');
const dialogTitle = (driver) => driver.executeScript(
  'return document.querySelector(\'[role="dialog"] .signin-panel__title\')?.textContent ?? null');

test('log in with a wrong password, register with an invite code, stay signed in', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  let { driver } = run.app;
  const [known] = run.firm.info.accounts;

  // No token yet: the session check opens the dialog by itself.
  await waitFor(driver, dialog, 'the sign-in dialog');
  assert.equal(await dialogTitle(driver), 'Log in');
  await waitForText(driver, 'Server: games.emberwick.example.test');
  await screenshot(driver, 'sign-in-dialog');

  await typeInto(driver, 'Email', known.email);
  await typeInto(driver, 'Password', 'not-the-password');
  await click(driver, submitButton('Log in'), 'the Log in submit button');
  const error = await waitFor(driver, By.css('[role="dialog"] [role="alert"]'), 'the error box');
  assert.equal(await error.getText(), 'The e-mail address or password is not right.');
  assert.equal(await isShown(driver, button('Account')), false);

  // Register instead; the invite code is typed with blanks around it, as pasted from a mail.
  await click(driver, button('Register'), 'the Register mode button');
  assert.equal(await dialogTitle(driver), 'Create your account');
  await typeInto(driver, 'Email', 'juno@emberwick.example.test');
  await typeInto(driver, 'Password', 'harbour-77');
  await typeInto(driver, 'Invite code', `  ${run.firm.info.invites[0]} `);
  await click(driver, submitButton('Register'), 'the Register submit button');
  await waitFor(driver, button('Account'), 'the account button of a signed-in player');
  assert.equal(await isShown(driver, dialog), false, 'the dialog closes after signing up');

  // The form has no sign-out: opened again, it offers a fresh Log in form.
  await click(driver, button('Account'), 'the account button');
  await waitFor(driver, dialog, 'the sign-in dialog');
  assert.equal(await dialogTitle(driver), 'Log in');
  assert.equal(await (await driver.findElement(By.xpath('//label[.//span[.="Email"]]//input'))).getAttribute('value'), '');
  await click(driver, button('Close'), 'the Close button');

  // A new start finds the stored token, and the server still knows it.
  await run.app.stop({ keep: true });
  run.app = await startLauncher({ box: run.app.box });
  driver = run.app.driver;
  await waitFor(driver, button('Account'), 'the account button after a restart');
  assert.equal(await isShown(driver, dialog), false, 'no sign-in is asked for after a restart');
});
