// Where the keyboard's focus is, a player can see it: the admin console's Copy buttons take the
// focus and show themselves, and the Tovrane theme's cut-corner buttons draw a ring that their
// clipped corner does not cut away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { windowScreenshot } from '../lib/harness.js';
import { decodePng } from '../lib/png.js';
import { gameServerWithAdmin } from '../lib/setup.js';
import { button, click, logInToGameServer, typeInto, waitFor, waitForText } from '../lib/player.js';

const run = gameServerWithAdmin();

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();
const shot = async (driver) => decodePng(Buffer.from(await windowScreenshot(driver), 'base64'));

// WCAG's contrast ratio of two [r, g, b] colours.
function contrast(a, b) {
  const linear = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  const lum = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Pixels inside the box whose colour changed by at least 3:1 between the two screenshots.
function changedPixels(before, after, [x0, y0, x1, y1]) {
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const o = (y * before.width + x) * before.bpp;
      const rgb = (img) => [img.pixels[o], img.pixels[o + 1], img.pixels[o + 2]];
      if (contrast(rgb(before), rgb(after)) >= 3) n++;
    }
  }
  return n;
}

test('the keyboard reaches the Copy buttons and sees where it is on the Tovrane buttons', async (t) => {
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

  // Focused from the keyboard, a filled and an outlined cut-corner button each change at least
  // a ring's worth of their own pixels by 3:1 or more.
  for (const [label, locator] of [['Generate', button('Generate')], ['Account', button('Account')]]) {
    const el = await waitFor(driver, locator, `the ${label} button`);
    const box = await driver.executeScript(`
      const r = arguments[0].getBoundingClientRect();
      return [r.left, r.top, r.right, r.bottom].map(Math.round);`, el);
    await driver.executeScript('document.activeElement?.blur()');
    const plain = await shot(driver);
    await driver.executeScript('arguments[0].focus()', el);
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    await press(driver, Key.TAB);
    assert.equal(await driver.executeScript('return document.activeElement === arguments[0]', el), true, label);
    const focused = await shot(driver);
    const changed = changedPixels(plain, focused, box);
    assert.ok(changed >= 2 * (box[2] - box[0]), `the focused ${label} button changed ${changed} pixels`);
  }
});
