// The embedded web interface booting against a company manifest in a temporary client
// manifests folder, and its two diagnostic windows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { WAIT_MS } from '../lib/harness.js';
import { launcherForFile } from '../lib/setup.js';

const run = launcherForFile();

const byText = (text) => By.xpath(`//*[contains(normalize-space(.), ${JSON.stringify(text)}) and not(*[contains(normalize-space(.), ${JSON.stringify(text)})])]`);

async function waitForText(driver, text) {
  return driver.wait(async () => {
    const found = await driver.findElements(byText(text));
    return found.length > 0 ? found[0] : false;
  }, WAIT_MS, `text ${text}`);
}

async function bodyText(driver) {
  return driver.executeScript('return document.body.innerText');
}

test('the page boots into a shell and the debug console shows the boot sequence', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;
  // Other lines (the update check) may come in between, so the line's number is not fixed.
  const loaded = '] Loaded company "Fixture Games" with 2 games';
  await driver.wait(async () => driver.executeScript('return !!document.querySelector("[data-shell]")'),
    WAIT_MS, 'the shell');
  await driver.actions().sendKeys('~').perform();
  await waitForText(driver, 'Debug Console');
  // A failed boot ends with a CRITICAL line instead, so this waits for the success line itself.
  await driver.wait(async () => {
    const text = await bodyText(driver);
    return text.includes(loaded) || text.includes('CRITICAL: ');
  }, WAIT_MS, loaded);
  const text = await bodyText(driver);
  assert.ok(!text.includes('CRITICAL: '), text);
  const init = text.indexOf('[000] Initializing manifests...');
  assert.ok(init >= 0 && text.indexOf(loaded) > init, text);
  const alerts = await driver.executeScript(
    'return [...document.querySelectorAll("[role=alert]")].map((e) => e.textContent)');
  assert.ok(!alerts.some((a) => a.includes("Couldn't load games")), alerts.join('\n'));
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await driver.wait(async () => (await driver.findElements(byText('Debug Console'))).length === 0,
    WAIT_MS, 'the console to close');
});

test('Shift, c, c opens the console logger with the captured page log', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = run.app;
  await driver.executeScript('console.log("e2e marker line")');
  await driver.actions().keyDown(Key.SHIFT).keyUp(Key.SHIFT).sendKeys('c').sendKeys('c').perform();
  await waitForText(driver, 'Console Logger (');
  await driver.wait(async () => (await bodyText(driver)).includes('e2e marker line'), WAIT_MS,
    'the captured log line');
});
