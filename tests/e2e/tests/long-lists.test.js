// A game whose manifest lists 2000 builds, in the real window: the version selector holds every
// build once it is used and keeps the selection rules; the Patch Notes list draws only what is
// near the view, yet scrolls to its last build and hands Tab on to rows not drawn yet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { isPlaceholderPage, makeSandbox, startLauncher } from '../lib/harness.js';
import { click, eventually, waitFor, waitForText } from '../lib/player.js';
import { scaleFirm, serveManifests } from '../lib/scaleFirm.js';

const BUILDS = 2000;
const firm = scaleFirm({ prefix: 'long', games: 2, builds: BUILDS });
let server, app, placeholder;

before(async () => {
  server = await serveManifests(firm.manifests);
  const box = makeSandbox({ manifest: 'emberwick_three_games.json', firm: { seam: { routes: [server.route] } } });
  fs.writeFileSync(path.join(box.clientDir, 'company_manifest.json'), JSON.stringify(firm.company));
  app = await startLauncher({ box });
  placeholder = await isPlaceholderPage(app.driver);
});
after(async () => {
  await app?.stop();
  await server?.stop();
});

// The drawn rows of the Patch Notes list: {pos, size, text, selected, visible}.
const rows = (driver) => driver.executeScript(`
  const view = document.querySelector('.shell-main').getBoundingClientRect();
  return [...document.querySelectorAll('.version-history li[data-row]')].map((li) => {
    const r = li.getBoundingClientRect();
    return { pos: Number(li.getAttribute('aria-posinset')), size: Number(li.getAttribute('aria-setsize')),
      text: li.textContent, selected: li.classList.contains('selected'),
      visible: r.bottom > view.top && r.top < view.bottom };
  });`);
const focusedRow = (driver) => driver.executeScript(
  'return Number(document.activeElement.closest("li[data-row]")?.getAttribute("aria-posinset") ?? 0)');

test('2000 builds: the selector, the history list, scrolling and Tab', async (t) => {
  if (placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver } = app;
  await waitForText(driver, 'Latest Version');
  const select = await waitFor(driver, By.css('select[aria-label="Version"]'), 'the version selector');

  // Used from the keyboard, the selector holds every build newest first; ArrowDown picks the next.
  await driver.executeScript('arguments[0].focus()', select);
  const options = await driver.executeScript('return [...arguments[0].options].map((o) => o.textContent)', select);
  assert.equal(options.length, BUILDS);
  assert.equal(options[0], 'Latest (1.0.0)');
  assert.match(options[1], /^v1\.0\.1 - \w{3} \d+, 2026$/);
  assert.equal(options[BUILDS - 1], 'v1.0.49 - soon'); // no readable date: last
  await select.sendKeys(Key.ARROW_DOWN);
  await waitForText(driver, 'Selected Version');
  assert.equal(await select.getAttribute('value'), '1');

  await click(driver, By.xpath('//button[@role="tab" and normalize-space(.)="Patch Notes"]'), 'the Patch Notes tab');
  await waitForText(driver, 'Version History');
  const first = await eventually(driver, async () => { const r = await rows(driver); return r.length > 0 && r; }, 'the history rows');
  assert.ok(first.length < 100, `${first.length} rows drawn of ${BUILDS}`);
  assert.ok(first.every((r) => r.size === BUILDS));
  assert.deepEqual(first.slice(0, 3).map((r) => [r.pos, r.selected]), [[1, false], [2, true], [3, false]]);
  assert.match(first[0].text, /^1\.0\.0Latest/);

  // Tab from the last row drawn lands on the next build's notes, drawn and shown for it.
  const last = first[first.length - 1].pos;
  await driver.executeScript(`document.querySelector('.version-history li[aria-posinset="${last}"] a').focus()`);
  await driver.switchTo().activeElement().sendKeys(Key.TAB);
  await eventually(driver, async () => (await focusedRow(driver)) === last + 1, 'focus on the next build');
  assert.ok((await rows(driver)).find((r) => r.pos === last + 1).visible, 'the focused row is in view');

  // Scrolled to the end, the last build's row is drawn in view.
  await driver.executeScript('const m = document.querySelector(".shell-main"); m.scrollTop = m.scrollHeight;');
  await eventually(driver, async () => (await rows(driver)).some((r) => r.pos === BUILDS && r.visible), 'the last build in view');
  assert.ok((await rows(driver)).length < 100);

  // Tab from the language picker above enters at the first build, as into a list drawn whole.
  const en = await driver.findElement(By.css('.game-patch-notes .language-picker button'));
  await driver.executeScript('arguments[0].focus()', en);
  await en.sendKeys(Key.TAB);
  await eventually(driver, async () => (await focusedRow(driver)) === 1, 'focus on the newest build');
  assert.ok((await rows(driver)).find((r) => r.pos === 1).visible, 'the newest build is in view');
});
