// What a player who reads and types meets: every screen checked with axe-core in each of the
// three themes (no serious or critical WCAG A/AA violation: contrast, names, roles), and every
// dialog from the keyboard: the focus starts on its first field, Tab stays inside, Escape closes
// it unless it may not, and the focus goes back to the button that opened it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { violationsInEachTheme } from '../lib/axe.js';
import { startFirm } from '../lib/firm.js';
import { isPlaceholderPage, makeSandbox, fixtures, startLauncher } from '../lib/harness.js';
import {
  button, click, eventually, isShown, logInToGameServer, screenshot, text, typeInto, waitFor, waitForText,
} from '../lib/player.js';
import { feedFor, feedHost, makeCertificates, makeRelease, startUpdateServer } from '../lib/update.js';

const dialog = By.css('[role="dialog"]');
const PP_MS = 30000;

let firm;
let updates;
let dir;
before(async () => {
  firm = await startFirm();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-e2e-a11y-'));
});
after(async () => {
  await updates?.server.stop();
  await firm?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// A launcher on the firm with a copy of `manifest` changed by `edit`; `seam` adds to the firm's.
async function launch(manifest, edit = () => {}, seam = {}) {
  const json = JSON.parse(fs.readFileSync(path.join(fixtures, manifest), 'utf8'));
  edit(json);
  const box = makeSandbox({ manifest, firm: { ...firm, seam: { ...firm.seam, ...seam } } });
  fs.writeFileSync(path.join(box.clientDir, 'company_manifest.json'), JSON.stringify(json));
  const app = await startLauncher({ box });
  return { app, placeholder: await isPlaceholderPage(app.driver) };
}

// What holds the focus, as a player reads it: its label, its text, or its field's caption.
const focused = (driver) => driver.executeScript(`
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  const caption = el.labels?.[0]?.querySelector('span')?.textContent;
  return caption ?? el.getAttribute('aria-label') ?? el.textContent.trim();`);
const focusInDialog = (driver) => driver.executeScript(`
  const open = [...document.querySelectorAll('dialog[open]')];
  return open.length > 0 && open.at(-1).contains(document.activeElement);`);
const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();

// Tab and Shift+Tab round the dialog and back: the focus never leaves it, and a full round
// comes back to where it started.
async function tabRound(driver, stops) {
  const start = await focused(driver);
  for (let i = 0; i < stops; i++) {
    await press(driver, Key.TAB);
    assert.ok(await focusInDialog(driver), `Tab ${i + 1} left the dialog for ${await focused(driver)}`);
  }
  assert.equal(await focused(driver), start, `${stops} Tabs go round the dialog`);
  await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  assert.ok(await focusInDialog(driver), 'Shift+Tab left the dialog');
  await press(driver, Key.TAB);
  assert.equal(await focused(driver), start);
}

async function noViolations(driver, screen, theme) {
  const found = await violationsInEachTheme(driver, screen, theme);
  assert.deepEqual(found, [], `axe found on ${screen}:\n${found.join('\n')}`);
}

test('the game server firm: the sign-in dialog from the keyboard; sign-in, game page, Print and Play and Admin in three themes', async (t) => {
  const { app, placeholder } = await launch('emberwick_game_server.json', (m) => {
    m.features.admin = true;
    m.features.printAndPlay = true;
    m.ui = { presentation: 'tovrane' };
    m.games[0].apiUri = firm.info.gameServerDirect;
  });
  try {
    if (placeholder) return t.skip('the placeholder page stands in for the web interface');
    const { driver } = app;
    const [player] = firm.info.accounts;
    const [admin] = firm.info.admins;

    // Opened by the session check: the focus is on the e-mail field, and stays in the dialog.
    await waitFor(driver, dialog, 'the sign-in dialog');
    await eventually(driver, async () => (await focused(driver)) === 'Email', 'the focus on Email');
    // ×, Log in, Register, Email, Password, the submit button.
    await tabRound(driver, 6);
    await noViolations(driver, 'sign-in', 'theme-tovrane');
    await press(driver, Key.ESCAPE);
    await eventually(driver, async () => !(await isShown(driver, dialog)), 'Escape to close the dialog');

    // Opened by its button, the dialog gives the focus back to it.
    await click(driver, button('Log in'), 'the account button');
    await waitFor(driver, dialog, 'the sign-in dialog');
    await press(driver, Key.ESCAPE);
    await eventually(driver, async () => !(await isShown(driver, dialog)), 'Escape to close the dialog');
    assert.equal(await focused(driver), 'Log in');

    await click(driver, button('Log in'), 'the account button');
    await logInToGameServer(driver, player);
    await waitForText(driver, 'Install Game');
    await noViolations(driver, 'game page', 'theme-tovrane');
    await click(driver, button('Patch Notes'), 'the Patch Notes tab');
    await waitForText(driver, 'Version History');
    await noViolations(driver, 'Patch Notes', 'theme-tovrane');

    await click(driver, button('Print and Play'), 'the Print and Play tab');
    await waitFor(driver, By.css('.pp-picker-button'), 'the decks', PP_MS);
    await noViolations(driver, 'Print and Play', 'theme-tovrane');

    await click(driver, button('Admin'), 'the Admin tab');
    await waitForText(driver, 'Enter your admin credentials to access the management panel.');
    await noViolations(driver, 'Admin sign-in', 'theme-tovrane');
    await typeInto(driver, 'Email', admin.email);
    await typeInto(driver, 'Password', admin.password);
    await click(driver, button('Sign In'), 'Sign In');
    await waitFor(driver, text('Admin Panel'), 'the Admin Panel');
    await noViolations(driver, 'Admin Panel', 'theme-tovrane');
  } finally {
    await app.stop();
  }
});

test('the products: the Pellucine panels from the keyboard, in three themes, and a download running', async (t) => {
  const { app, placeholder } = await launch('quillmere_products.json');
  try {
    if (placeholder) return t.skip('the placeholder page stands in for the web interface');
    const { driver } = app;

    await waitFor(driver, dialog, 'the Pellucine dialog');
    await eventually(driver, async () => (await focused(driver)) === 'Log in to Quillmere Pellucine', 'the focus on the log-in button');
    // The close button is disabled only while busy: ×, then the log-in button.
    await tabRound(driver, 2);
    await noViolations(driver, 'Pellucine sign-in', 'theme-quillmere');
    await press(driver, Key.ESCAPE);
    await eventually(driver, async () => !(await isShown(driver, dialog)), 'Escape to close the panel');
    await noViolations(driver, 'signed-out notice', 'theme-quillmere');

    await click(driver, button('Quillmere Pellucine account'), 'the notice\'s account button');
    // The reload after a sign-in clears the selection and restores it 200 ms later, and a panel
    // opened before then closes with the selection. Whether the clear is ever drawn depends on
    // how the page's tasks fall (the shell selects the first game at once), so the test waits for
    // the reload to begin and then for the tiles' selection to hold still for a second.
    await driver.executeScript(`
      window.__reloadAt = null;
      const log = console.log.bind(console);
      console.log = (...parts) => {
        if (parts[0] === 'Reloading company manifest after sync...') window.__reloadAt = performance.now();
        log(...parts);
      };
      window.__selected = [];
      const note = () => {
        const tile = document.querySelector('[aria-current="true"]')?.textContent ?? null;
        if (window.__selected.at(-1) === tile) return;
        window.__selected.push(tile);
        window.__changedAt = performance.now();
      };
      note();
      new MutationObserver(note).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-current'] });`);
    await click(driver, button('Log in to Quillmere Pellucine'), 'the log-in button');
    await eventually(driver, async () => !(await isShown(driver, dialog)), 'the sign-in to finish');
    const settled = () => driver.executeScript(`
      const now = performance.now();
      return window.__reloadAt !== null && now - window.__reloadAt > 1000 && now - window.__changedAt > 1000 &&
        window.__selected.at(-1) !== null;`);
    await eventually(driver, settled, 'the reload to begin and the selection to settle on a tile').catch(async (e) => {
      const seen = await driver.executeScript('return [window.__reloadAt !== null, window.__selected]');
      throw new Error(`${e.message}; reload begun, tiles selected in turn: ${JSON.stringify(seen)}`);
    });

    // The account panel: Escape gives the focus back to the account button.
    await click(driver, button('Wren Halloway'), 'the account button');
    await waitFor(driver, dialog, 'the account panel');
    assert.equal(await focused(driver), 'Sign out');
    await tabRound(driver, 2);
    await noViolations(driver, 'account panel', 'theme-quillmere');
    await press(driver, Key.ESCAPE);
    await eventually(driver, async () => !(await isShown(driver, dialog)), 'Escape to close the panel');
    assert.equal(await focused(driver), 'Wren Halloway');

    // The development build never finishes: its row stays while the screen is checked.
    await click(driver, button('Quillmere Varnholt (Dev)'), 'the Dev tile');
    await click(driver, button('Install Game'), 'Install Game');
    await waitFor(driver, By.xpath('//*[contains(@class, "download-status") and contains(., "%")]'), 'a percentage');
    await noViolations(driver, 'game page with a download running', 'theme-quillmere');
    await click(driver, button('Cancel Download'), 'Cancel Download');

    // A build that does not match its digest leaves an error row, in the danger colour.
    await click(driver, button('Quillmere Varnholt (Internal)'), 'the Internal tile');
    await click(driver, button('Install Game'), 'Install Game');
    await waitFor(driver, By.css('.downloads-panel .download-error'), 'the error row');
    await noViolations(driver, 'game page with a download error', 'theme-quillmere');
  } finally {
    await app.stop();
  }
});

test('a firm with three games: the library in three themes', async (t) => {
  const { app, placeholder } = await launch('emberwick_three_games.json');
  try {
    if (placeholder) return t.skip('the placeholder page stands in for the web interface');
    const { driver } = app;
    await waitForText(driver, 'Install Game');
    await noViolations(driver, 'library', 'theme-default');
  } finally {
    await app.stop();
  }
});

test('the update dialog stays above a sign-in, keeps the keyboard, and reads in three themes', async (t) => {
  const host = feedHost();
  const certs = makeCertificates(dir, host);
  const release = makeRelease(dir, path.join(dir, 'restarted.txt'));
  const server = await startUpdateServer(certs);
  updates = { server };
  server.state.feed = feedFor(host, '0.0.63', release.signature);
  server.state.artifact = release.artifact;
  server.state.holdArtifactHalf = true;
  // The launcher trusts the firm's test CA and the update server's, both in one file.
  const bundle = path.join(dir, 'trusted.pem');
  fs.writeFileSync(bundle, fs.readFileSync(firm.seam.ca, 'utf8') + fs.readFileSync(certs.ca, 'utf8'));
  const { app, placeholder } = await launch('quillmere_products.json', () => {}, {
    routes: [...firm.seam.routes, { host, port: 443, to: '127.0.0.1', toPort: server.port }],
    ca: bundle,
    updaterPubkey: release.pubkey,
  });
  try {
    if (placeholder) return t.skip('the placeholder page stands in for the web interface');
    const { driver } = app;
    const update = (phase) => By.css(`dialog[open][data-update-phase="${phase}"]`);
    await waitFor(driver, update('downloading'), 'the update dialog');
    // The Pellucine dialog the session check opens is drawn beneath it, and Escape is the update
    // dialog's: it does nothing.
    await waitFor(driver, By.css('dialog[open].signin-layer'), 'the Pellucine dialog');
    const onTop = () => driver.executeScript(`
      const box = document.querySelector('.update-modal__panel').getBoundingClientRect();
      const el = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return !!el?.closest('.update-modal');`);
    assert.ok(await onTop(), 'the update dialog is drawn above the sign-in');
    await press(driver, Key.ESCAPE);
    assert.ok(await isShown(driver, update('downloading')));
    assert.ok(await isShown(driver, By.css('dialog[open].signin-layer')));
    await noViolations(driver, 'update dialog, downloading', 'theme-quillmere');

    server.release();
    await waitFor(driver, update('ready'), 'the ready dialog');
    await eventually(driver, async () => (await focused(driver)) === 'Okay', 'the focus on Okay');
    await press(driver, Key.TAB);
    assert.equal(await focused(driver), 'Okay');
    await press(driver, Key.ESCAPE);
    assert.ok(await isShown(driver, update('ready')));
    await noViolations(driver, 'update dialog, ready', 'theme-quillmere');
    await screenshot(driver, 'update-dialog');
  } finally {
    await app.stop();
  }
});
