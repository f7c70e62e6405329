// Print and Play in the real window against the loopback firm: the account's decks arrive over
// the game server's session, a deck becomes a PDF that the stand-in opener opens, deck files
// are imported, a layout change outlives a restart, and a drawn card is checked pixel by pixel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { comm, processTree } from '../../../bench/proc.mjs';
import { startLauncher, WAIT_MS } from '../lib/harness.js';
import { gameServerWithPrintAndPlay } from '../lib/setup.js';
import { button, click, eventually, logInToGameServer, screenshot, typeInto, waitFor, waitForText } from '../lib/player.js';

// A 60-card deck takes a while to draw and compose.
const EXPORT_MS = 120000;
const configField = (group, label) => By.xpath(`//fieldset[legend="${group}"]//label[span="${label}"]//input`);
const configChoice = (label) => By.xpath(`//label[contains(@class,"lc-choice")][span="${label}"]//select`);
const alertText = (driver) => driver.executeScript('return document.querySelector(".pp-run > [role=alert]")?.textContent ?? null');
const resultPaths = (driver) => driver.executeScript('return [...document.querySelectorAll(".pp-result .pp-mono")].map((e) => e.textContent)');

const run = gameServerWithPrintAndPlay();

// The web processes below the launcher, oldest first: the window's page, and the export page
// while the tab is open.
function webProcessIds(box) {
  const started = (pid) => {
    try {
      return Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[19]);
    } catch {
      return 0; // gone meanwhile
    }
  };
  return processTree(Number(fs.readFileSync(box.pidFile, 'utf8')))
    .filter((pid) => comm(pid).startsWith('WebKitWebProces'))
    .sort((a, b) => started(a) - started(b));
}
const webProcesses = (box) => webProcessIds(box).length;

function pdfInfo(file) {
  const out = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  return { pages: Number(/^Pages:\s+(\d+)/m.exec(out)?.[1]), size: /^Page size:\s+(.*)$/m.exec(out)?.[1] };
}

async function openPrintAndPlay(driver) {
  await click(driver, button('Print and Play'), 'the Print and Play tab');
  await waitFor(driver, By.xpath('//button[contains(@class,"pp-picker-button")][contains(., "Ember Rush")]'), 'the first deck', WAIT_MS * 2);
}

async function openConfigurator(driver) {
  await click(driver, button('Advanced: Layout Configurator'), 'the configurator');
  // Loaded by itself on opening; the live preview follows at once.
  await waitFor(driver, configField('Title', 'X'), 'the configurator\'s form');
}

test('print a deck of the account, import deck files, keep a layout change across a restart', async (t) => {
  let { driver } = run.app;
  const { box } = run.app;
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const [player] = run.firm.info.accounts;

  await logInToGameServer(driver, player);

  // The decks of this game only, sorted by name.
  await openPrintAndPlay(driver);
  await click(driver, By.css('.pp-picker-button'), 'the deck picker');
  const options = await driver.executeScript('return [...document.querySelectorAll(".pp-picker-label")].map((e) => e.textContent)');
  assert.deepEqual(options, ['Ember Rush', 'Tide Starter']);
  await click(driver, By.xpath('//li[@role="option"][.//span="Ember Rush"]'), 'the Ember Rush deck');
  await waitForText(driver, '59 cards');
  await screenshot(driver, 'print-and-play-decks');

  // Starting an export, and its results, must leave the page's height alone: a page that grows
  // shows its scrollbar and fades it, which redraws the whole view at every frame of the export,
  // and any change of its height redraws all of it that shows.
  await driver.executeScript(`
    const tab = document.querySelector('.pp-tab');
    const before = (window.__tabHeight = tab.getBoundingClientRect().height);
    window.__grewWhileBusy = [];
    new ResizeObserver(() => {
      if (tab.querySelector('[role=status]')) window.__grewWhileBusy.push(tab.getBoundingClientRect().height - before);
    }).observe(tab);`);
  await click(driver, button('Generate PDF'), 'Generate PDF');
  await waitForText(driver, 'PDF saved successfully', EXPORT_MS);
  assert.deepEqual(await driver.executeScript('return window.__grewWhileBusy.filter((d) => d !== 0)'), []);
  assert.equal(await driver.executeScript('return document.querySelector(".pp-tab").getBoundingClientRect().height - window.__tabHeight'), 0);
  const [saved] = await resultPaths(driver);
  assert.equal(saved, path.join(box.home, 'Downloads', 'print-and-play-Ember-Rush.pdf'));
  assert.deepEqual(pdfInfo(saved), { pages: 7, size: '612 x 792 pts (letter)' });
  // Kept beside the screenshots, for a person to look at.
  if (process.env.QUILL_E2E_SCREENSHOT_DIR) fs.copyFileSync(saved, path.join(process.env.QUILL_E2E_SCREENSHOT_DIR, 'print-and-play-Ember-Rush.pdf'));
  await waitForText(driver, '60 cards across 7 page(s) from My Decks');
  await click(driver, button('Open'), 'the Open button of the result');
  await eventually(driver, async () => box.opened().includes(saved), 'the stand-in opener to be asked for the PDF');
  // The sheets were drawn in the export page's own process, which goes with the tab.
  assert.equal(webProcesses(box), 2);
  await click(driver, button('Overview'), 'the Overview tab');
  await eventually(driver, async () => webProcesses(box) === 1, 'the export page to end with the tab');
  // A tab pressed while the last one is still fading in is not taken.
  await waitFor(driver, By.css('.game-tabs-content.phase-idle'), 'the Overview tab to settle');
  await openPrintAndPlay(driver);

  // Two deck files, one of them not JSON: one PDF and the warning. The import mode is taller
  // than the window: the tab scrolls, and keeps the width it had, its scrollbar's room kept.
  const tabBox = () => driver.executeScript(`const m = document.querySelector('.shell-main'), r = document.querySelector('.pp-tab').getBoundingClientRect();
    return { left: r.left, width: r.width, scrolls: m.scrollHeight > m.clientHeight };`);
  const fitting = await tabBox();
  assert.equal(fitting.scrolls, false, 'the account mode fits the window');
  await click(driver, button('Import JSON'), 'the Import JSON mode');
  assert.deepEqual(await tabBox(), { ...fitting, scrolls: true });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-decks-'));
  const good = path.join(dir, 'tide.json');
  const bad = path.join(dir, 'broken.json');
  fs.writeFileSync(good, JSON.stringify({ deckName: 'Tide Copy', counts: { 'FX-003': 2, 'FX-999': 1 }, legends: ['FX-001'] }));
  fs.writeFileSync(bad, '{"deckName": ');
  await driver.findElement(By.css('input[type=file]')).sendKeys(`${good}\n${bad}`);
  await waitForText(driver, 'Loaded Files: 1 valid / 1 invalid');
  // From the keyboard this time: the button is disabled while busy, and focus comes back to it.
  await (await waitFor(driver, button('Generate PDF'), 'Generate PDF for the files')).sendKeys(Key.ENTER);
  await waitForText(driver, 'PDF saved successfully', EXPORT_MS);
  await eventually(driver, async () => (await driver.executeScript('return document.activeElement.textContent')) === 'Generate PDF',
    'focus back on Generate PDF');
  assert.equal(await alertText(driver), '1 file(s) were skipped due to parse errors. 1 deck(s) had missing card data.');
  const [imported] = await resultPaths(driver);
  assert.deepEqual(pdfInfo(imported), { pages: 1, size: '612 x 792 pts (letter)' });
  fs.rmSync(dir, { recursive: true, force: true });

  // Move the title of the sample card's frame, save, and find it again after a restart.
  await openConfigurator(driver);
  const titleX = await waitFor(driver, configField('Title', 'X'), 'the title X field');
  assert.equal(await titleX.getAttribute('value'), '96');
  await driver.executeScript('arguments[0].focus(); arguments[0].select()', titleX);
  await titleX.sendKeys('120');
  await click(driver, button('Save Key'), 'Save Key');
  const key = await driver.findElement(By.xpath('//label[span="Layout Key"]//input')).getAttribute('value');
  const stored = path.join(box.dataHome, 'Kavrowerk', 'GameLauncher', 'manifest-cache', 'print-and-play', 'text-layouts.json');
  await eventually(driver, async () => fs.existsSync(stored), 'the stored layout');
  assert.deepEqual(JSON.parse(fs.readFileSync(stored, 'utf8')).overrides[key], { title: { x: 120 } });

  await run.app.stop({ keep: true });
  run.app = await startLauncher({ box });
  driver = run.app.driver;
  await openPrintAndPlay(driver);
  await openConfigurator(driver);
  await eventually(driver, async () => (await driver.findElement(configField('Title', 'X')).getAttribute('value')) === '120',
    'the saved title X after the restart');
});

// The sample card without art on the server: the placeholder gradient, the shading band from
// y 594 down, and the grey cost badge over the frame.
test('a card is drawn with placeholder art, the shading band and its badge', async (t) => {
  const { driver } = run.app;
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  await driver.findElement(configChoice('Sample Card')).sendKeys('Unseen Courier');
  await eventually(driver, async () => (await driver.findElement(By.xpath('//label[span="Layout Key"]//input')).getAttribute('value')) === 'Unit|Grey|Common',
    'the sample card\'s layout key');
  await click(driver, button('Preview'), 'Preview');
  await waitForText(driver, 'Preview updated.', EXPORT_MS);
  await screenshot(driver, 'print-and-play-preview');
  const px = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const img = document.querySelector('img[alt="card preview"]');
    img.decode().then(() => {
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
      done({ size: [c.width, c.height], artTop: at(150, 200), artLow: at(650, 560), aboveBand: at(300, 590), inBand: at(300, 598), badge: at(117, 70), ring: at(117, 50) });
    }, (e) => done({ error: String(e) }));`);
  assert.equal(px.error, undefined, px.error);
  assert.deepEqual(px.size, [815, 1110]);
  const near = (got, want, tol = 6) => got.every((v, i) => Math.abs(v - want[i]) <= tol);
  // The gradient runs from #2b3340 at the top left to #3f4b5e at the bottom right.
  const along = (x, y) => (x * 815 + y * 1110) / (815 * 815 + 1110 * 1110);
  const mix = (t) => [0x2b, 0x33, 0x40].map((a, i) => a + ([0x3f, 0x4b, 0x5e][i] - a) * t);
  assert.ok(near(px.artTop, mix(along(150, 200))), `art at 150,200: ${px.artTop}`);
  assert.ok(near(px.artLow, mix(along(650, 560))), `art at 650,560: ${px.artLow}`);
  assert.ok(near(px.aboveBand, mix(along(300, 590))), `above the band: ${px.aboveBand}`);
  assert.ok(near(px.inBand, mix(along(300, 598)).map((v) => v * 0.25)), `in the band: ${px.inBand}`);
  assert.ok(near(px.badge, [0xa0, 0xac, 0xc0]), `the cost badge: ${px.badge}`);
  assert.ok(near(px.ring, [0x3e, 0x42, 0x4a]), `the cost badge's ring: ${px.ring}`);

  // The faces the cards are drawn in are loaded, and asset names with a blank are served.
  const assets = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('/print-and-play/Assets/Frames/png/Frame_LegendRed_Starter Deck.png').then(async (r) => {
      const bytes = new Uint8Array(await r.arrayBuffer());
      const view = new DataView(bytes.buffer);
      done({ type: r.headers.get('content-type'), size: [view.getUint32(16), view.getUint32(20)],
             fonts: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')).filter((f) => f.startsWith('BlenderPro')).sort() });
    }, (e) => done({ error: String(e) }));`);
  assert.deepEqual(assets, { type: 'image/png', size: [815, 1110], fonts: ['BlenderProBold', 'BlenderProBook', 'BlenderProHeavy', 'BlenderProMedium'] });
});

// The export page's process killed in the middle of a run: the run fails as a failed export
// does, the half-saved document is dropped, and the next run gets a new export page.
test('an export whose page ends under it fails, leaves no file, and the next one is saved', async (t) => {
  const { driver, box } = run.app;
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-decks-'));
  const long = path.join(dir, 'long.json');
  const counts = Object.fromEntries(Array.from({ length: 90 }, (_, n) => [`FX-${101 + n}`, 5]));
  fs.writeFileSync(long, JSON.stringify({ deckName: 'Long Run', counts, legends: [] }));
  await click(driver, button('Import JSON'), 'the Import JSON mode');
  await driver.findElement(By.css('input[type=file]')).sendKeys(long);
  await waitForText(driver, 'Loaded Files: 1 valid / 0 invalid');
  const downloads = path.join(box.home, 'Downloads');
  const leftovers = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads) : []).filter((f) => f.includes('Long-Run'));

  await click(driver, button('Generate PDF'), 'Generate PDF');
  await waitForText(driver, 'Rendering "Long Run" (1/1)...');
  const [, exportPage] = webProcessIds(box);
  assert.ok(exportPage, 'an export page of its own');
  process.kill(exportPage, 'SIGKILL');
  await eventually(driver, async () => (await alertText(driver)) === 'Failed to generate PDFs.', 'the failed export');
  await eventually(driver, async () => leftovers().length === 0, 'no half-saved file in Downloads').catch((e) => { throw new Error(`${e.message}: ${leftovers()}`); });

  await click(driver, button('Generate PDF'), 'Generate PDF again');
  await waitForText(driver, 'PDF saved successfully', EXPORT_MS);
  assert.deepEqual(leftovers(), ['print-and-play-Long-Run.pdf']);
  assert.deepEqual(pdfInfo(path.join(downloads, 'print-and-play-Long-Run.pdf')), { pages: 50, size: '612 x 792 pts (letter)' });
  fs.rmSync(dir, { recursive: true, force: true });
});
