// The deck picker of Print and Play from the keyboard alone, in the real window: Tab reaches it,
// the arrows move through the open list while the focus stays on the picker, Escape and Tab
// close it unchanged, Enter chooses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { violationsInEachTheme } from '../lib/axe.js';
import { WAIT_MS } from '../lib/harness.js';
import { gameServerWithPrintAndPlay } from '../lib/setup.js';
import { button, click, logInToGameServer, waitFor } from '../lib/player.js';

const run = gameServerWithPrintAndPlay();

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();
// The picker as a player meets it: whether it holds the focus, whether its list is open, what it
// shows, and the option its list marks as active.
const picker = (driver) => driver.executeScript(`
  const b = document.querySelector('.pp-picker-button');
  const active = document.getElementById(b.getAttribute('aria-activedescendant') ?? '');
  return {
    focused: document.activeElement === b,
    open: b.getAttribute('aria-expanded') === 'true',
    shows: b.textContent.replace('▾', ''),
    active: active?.classList.contains('pp-picker-active') ? active.querySelector('.pp-picker-label').textContent : null,
  };`);

test('a deck is chosen in the picker with the keys alone', async (t) => {
  const { driver } = run.app;
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  await logInToGameServer(driver, run.firm.info.accounts[0]);
  await click(driver, button('Print and Play'), 'the Print and Play tab');
  await waitFor(driver, By.xpath('//button[contains(@class,"pp-picker-button")][contains(., "Ember Rush")]'), 'the first deck', WAIT_MS * 2);

  // From the tab's button onwards, past the mode and Refresh buttons.
  for (let i = 0; i < 8 && !(await picker(driver)).focused; i++) await press(driver, Key.TAB);
  const closed = { focused: true, open: false, shows: 'Ember Rush', active: null };
  assert.deepEqual(await picker(driver), closed);

  await press(driver, Key.ARROW_DOWN);
  assert.deepEqual(await picker(driver), { ...closed, open: true, active: 'Ember Rush' });
  await press(driver, Key.ESCAPE);
  assert.deepEqual(await picker(driver), closed);

  // The active option stands out in every theme.
  await press(driver, Key.ENTER, Key.ARROW_DOWN);
  assert.deepEqual(await picker(driver), { ...closed, open: true, active: 'Tide Starter' });
  const found = await violationsInEachTheme(driver, 'the open deck list', 'theme-tovrane');
  assert.deepEqual(found, [], `axe found:\n${found.join('\n')}`);

  await press(driver, Key.ENTER);
  assert.deepEqual(await picker(driver), { ...closed, shows: 'Tide Starter' });
  const count = await driver.findElement(By.xpath('//div[@class="pp-picker"]/following-sibling::p[@class="pp-detail"]/span[1]'));
  assert.equal(await count.getText(), '8 cards');

  await press(driver, Key.SPACE, Key.TAB);
  assert.deepEqual(await picker(driver), { ...closed, focused: false, shows: 'Tide Starter' });

  // With the mouse: the pointer moves the active option, and a deck chosen by a click leaves the
  // focus on the picker, where the keys go on from.
  await click(driver, By.css('.pp-picker-button'), 'the deck picker');
  const option = await waitFor(driver, By.xpath('//li[@role="option"][.//span="Ember Rush"]'), 'the Ember Rush option');
  await driver.actions().move({ origin: option }).perform();
  assert.deepEqual(await picker(driver), { ...closed, open: true, shows: 'Tide Starter', active: 'Ember Rush' });
  await option.click();
  assert.deepEqual(await picker(driver), closed);
});
