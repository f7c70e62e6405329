// Drives the page as a player does: finds buttons, fields and texts by what they say on screen,
// clicks and types. Every wait is bounded by WAIT_MS and ends on a condition, never a fixed sleep.
import { By } from 'selenium-webdriver';
import fs from 'node:fs';
import path from 'node:path';
import { WAIT_MS, windowScreenshot } from './harness.js';

// An XPath string literal for any text, quotes included.
function lit(s) {
  if (!s.includes("'")) return `'${s}'`;
  if (!s.includes('"')) return `"${s}"`;
  return `concat(${s.split("'").map((p) => `'${p}'`).join(`, "'", `)})`;
}

/** A button by its visible text, its accessible label or its tooltip. */
export const button = (label) =>
  By.xpath(`//button[normalize-space(.)=${lit(label)} or @aria-label=${lit(label)} or @title=${lit(label)}]`);
/** An input inside the <label> whose caption reads `label`. */
export const field = (label) => By.xpath(`//label[.//span[normalize-space(.)=${lit(label)}]]//input`);
/** Any element whose own text reads `text` exactly. */
export const text = (t) => By.xpath(`//*[normalize-space(text())=${lit(t)}]`);
/** A form's submit button by its text. */
export const submitButton = (label) => By.xpath(`//form//button[@type="submit" and normalize-space(.)=${lit(label)}]`);

async function withShown(driver, locator, what, ms, use) {
  let result;
  await driver.wait(async () => {
    try {
      for (const el of await driver.findElements(locator)) {
        if (await el.isDisplayed()) {
          result = await use(el);
          if (result !== false) return true;
        }
      }
      return false;
    } catch (e) {
      // Replaced by a re-render, still under a layer that is on its way out, or in a dialog the
      // window is still raising: try again.
      if (['StaleElementReferenceError', 'ElementClickInterceptedError', 'ElementNotInteractableError'].includes(e.name)) return false;
      throw e;
    }
  }, ms, what);
  return result;
}

export async function waitFor(driver, locator, what = String(locator), ms = WAIT_MS) {
  return withShown(driver, locator, `${what} is not shown`, ms, (el) => el);
}

export async function click(driver, locator, what = String(locator)) {
  await withShown(driver, locator, `could not click ${what}`, WAIT_MS, async (el) => {
    if (!(await el.isEnabled())) return false;
    await el.click();
    return true;
  });
}

export async function typeInto(driver, label, value) {
  const el = await waitFor(driver, field(label), `the field "${label}"`);
  await el.clear();
  await el.sendKeys(value);
}

// Signs `account` ({email, password}) in to the firm's game server through the sign-in dialog,
// which opens by itself while no one is signed in.
export async function logInToGameServer(driver, account) {
  await waitFor(driver, By.css('[role="dialog"]'), 'the sign-in dialog');
  await typeInto(driver, 'Email', account.email);
  await typeInto(driver, 'Password', account.password);
  await click(driver, submitButton('Log in'), 'the Log in submit button');
  await waitFor(driver, button('Account'), 'the account button of a signed-in player');
}

export async function bodyText(driver) {
  return driver.executeScript('return document.body ? document.body.innerText : ""');
}

export async function waitForText(driver, wanted, ms = WAIT_MS) {
  let last = '';
  try {
    await driver.wait(async () => (last = await bodyText(driver)).includes(wanted), ms);
  } catch {
    throw new Error(`"${wanted}" did not appear within ${ms} ms; the window showed:\n${last}`);
  }
}

export async function waitForTextGone(driver, unwanted, ms = WAIT_MS) {
  await driver.wait(async () => !(await bodyText(driver)).includes(unwanted), ms, `"${unwanted}" stayed on screen`);
}

export async function isShown(driver, locator) {
  const found = await driver.findElements(locator).catch(() => []);
  for (const el of found) if (await el.isDisplayed().catch(() => false)) return true;
  return false;
}

// Remembers every text the elements under `selector` show, however briefly, in arrival order:
// a download row may say "Extracting" for a moment only.
export async function recordTexts(driver, selector, key) {
  await driver.executeScript(`
    const key = arguments[0], selector = arguments[1];
    const seen = (window.__seen = window.__seen || {})[key] = [];
    const note = () => document.querySelectorAll(selector).forEach((el) => {
      const t = el.textContent.trim();
      if (t && seen[seen.length - 1] !== t) seen.push(t);
    });
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    note();`, key, selector);
  return () => driver.executeScript('return (window.__seen || {})[arguments[0]] || []', key);
}

// A viewport screenshot into QUILL_E2E_SCREENSHOT_DIR (element screenshots come back black on
// this WebKit, and so are not used).
export async function screenshot(driver, name) {
  const dir = process.env.QUILL_E2E_SCREENSHOT_DIR;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, `${name}.png`), Buffer.from(await windowScreenshot(driver), 'base64'));
}

/** Resolves once `check()` answers something truthy, which it returns. */
export async function eventually(driver, check, what, ms = WAIT_MS) {
  let value;
  await driver.wait(async () => {
    try {
      return (value = await check());
    } catch (e) {
      // An element the check looked at was replaced by a re-render: look again.
      if (e.name === 'StaleElementReferenceError') return false;
      throw e;
    }
  }, ms, what);
  return value;
}
