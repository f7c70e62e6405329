// Where the keyboard's focus is, a player can see it: the admin console's Copy buttons take the
// focus and show themselves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { launcherForFile } from '../lib/setup.js';
import { button, click, logInToGameServer, typeInto, waitFor, waitForText } from '../lib/player.js';

const run = launcherForFile({
  manifest: 'emberwick_game_server.json',
  firm: true,
  editManifest: (manifest) => {
    manifest.features.admin = true;
    manifest.ui = { presentation: 'tovrane' };
  },
});

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();

test('the keyboard reaches the Copy buttons', async (t) => {
  const { driver } = run.app;
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const [player] = run.firm.info.accounts;
  const [admin] = run.firm.info.admins;

  await logInToGameServer(driver, player);
  await click(driver, button('Admin'), 'the Admin tab');
  await typeInto(driver, 'Email', admin.email);
  await typeInto(driver, 'Password', admin.password);
  await click(driver, button('Sign In'), 'the Sign In button');
  const count = await waitFor(driver, By.xpath('//label[normalize-space(.)="Count:"]//input'), 'the invite count');
  await driver.executeScript('arguments[0].focus(); arguments[0].select()', count);
  await count.sendKeys('3');
  await click(driver, button('Generate'), 'the Generate button');
  await waitForText(driver, 'Generated 3 codes');

  // Tab from Copy All goes through each code's Copy button, which shows while it has the focus.
  await click(driver, button('Copy All'), 'the Copy All button');
  for (let row = 0; row < 3; row++) {
    await press(driver, Key.TAB);
    const at = await driver.executeScript(`
      const el = document.activeElement, style = getComputedStyle(el);
      return { copy: el.matches('.admin-copy'), row: [...document.querySelectorAll('.admin-code-row')].indexOf(el.closest('.admin-code-row')),
        visibility: style.visibility, opacity: style.opacity };`);
    assert.deepEqual({ ...at, opacity: at.opacity !== '0' }, { copy: true, row, visibility: 'visible', opacity: true },
      `Tab ${row + 1} after Copy All`);
  }

});
