// The local life of an installed game: choose where it goes through the folder chooser, install
// an older build, replace it with the newest, move the install folder (the installed copy stays
// playable where it is), and uninstall after the confirmation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { WAIT_MS } from '../lib/harness.js';
import { launcherForFile } from '../lib/setup.js';
import { button, click, eventually, waitFor, waitForText } from '../lib/player.js';
import { displayOf, pressKey, waitForDialogOver } from '../lib/x11.js';

const run = launcherForFile({ manifest: 'emberwick_three_games.json', firm: true });

const locationShown = (driver) => driver.executeScript('return document.querySelector(".location-path")?.textContent ?? null');
const installedVersion = (dir) => fs.readFileSync(path.join(dir, 'tidewalk', 'data', 'version.txt'), 'utf8').trim();

// The confirmation is the launcher's own dialog over its window, answered from the keyboard;
// the page waits on it, so the click ends once it is answered.
async function answerAndConfirm(driver, box, action) {
  const env = displayOf(box);
  const asked = box.scriptDialogs().length;
  const clicking = click(driver, button('Uninstall'), 'Uninstall');
  const { dialog } = await waitForDialogOver(env, 'Quillmere Launcher', WAIT_MS);
  assert.deepEqual(box.scriptDialogs().slice(asked),
    [{ kind: 'confirm', title: 'Quillmere Launcher', message: 'Uninstall Tidewalk?' }]);
  pressKey(env, dialog, action === 'accept' ? 'Return' : 'Escape');
  await clicking;
}

test('choose a folder, replace a version, move the folder and uninstall', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const { driver, box } = run.app;
  const first = path.join(box.root, 'library-a');
  const second = path.join(box.root, 'library-b');
  fs.mkdirSync(first);
  fs.mkdirSync(second);
  const defaultDir = path.join(box.home, 'Games', 'Tellvoxia');

  // The default folder is offered first; the player picks another one instead.
  await waitForText(driver, 'Default location');
  assert.equal(await locationShown(driver), path.join(defaultDir, 'tidewalk'));
  box.answerDialog([first]);
  await click(driver, button('Choose Custom'), 'Choose Custom');
  await eventually(driver, async () => (await locationShown(driver)) === path.join(first, 'tidewalk'), 'the chosen folder');
  await waitForText(driver, 'Change Install Location');
  assert.deepEqual(box.dialogRequests(), [{
    title: 'Select installation directory for Tidewalk', defaultPath: defaultDir, directory: true, multiple: false,
  }]);

  // An older build first; once it is in, the newest build offers to replace it.
  const versions = await waitFor(driver, By.css('select[aria-label="Version"]'), 'the version selector');
  await versions.findElement(By.css('option[value="1"]')).click();
  await waitForText(driver, 'Selected Version');
  await click(driver, button('Install Game'), 'Install Game');
  await waitForText(driver, 'Will replace v1.0.0', 30000);
  assert.equal(installedVersion(first), 'tidewalk 1.0.0');

  await click(driver, button('Install Latest Version'), 'Install Latest Version');
  await waitForText(driver, 'Installed · v1.1.0', 30000);
  assert.equal(installedVersion(first), 'tidewalk 1.1.0');

  // A new folder for future installs; the installed copy still plays from where it is.
  box.answerDialog([second]);
  await click(driver, button('Change Install Location'), 'Change Install Location');
  await eventually(driver, async () => (await locationShown(driver)) === path.join(second, 'tidewalk'), 'the new folder');
  await click(driver, button('Play Tidewalk'), 'Play Tidewalk');
  const report = await eventually(driver, async () => box.gameReport(), 'the game to report');
  assert.equal(report.cwd, path.join(first, 'tidewalk', 'bin'));
  assert.equal(report.port, null, 'only the products get the sign-in handoff');

  // Declining the confirmation keeps the game; accepting it uninstalls.
  await answerAndConfirm(driver, box, 'dismiss');
  await waitForText(driver, 'Installed · v1.1.0');
  await answerAndConfirm(driver, box, 'accept');
  await waitForText(driver, 'Install Game');
});
