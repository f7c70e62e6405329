// The start-up a test file shares among its tests: one launcher, on the loopback firm when the
// file needs it, started before the first test and stopped after the last.
import { before, after } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fixtures, isPlaceholderPage, makeSandbox, startLauncher } from './harness.js';
import { startFirm } from './firm.js';

/**
 * `firm: true` starts the firm first and stops it last. `editManifest(manifest, firm)` changes a
 * copy of the fixture `manifest` before the launcher reads it. A test that restarts the launcher
 * puts the new one in `run.app`, which is the one stopped. `run.placeholder`: the build's
 * stand-in page was loaded in place of the web interface.
 */
export function launcherForFile({ firm: withFirm = false, editManifest, ...options } = {}) {
  const run = { firm: null, app: null, placeholder: false };
  before(async () => {
    if (withFirm) run.firm = await startFirm();
    const box = makeSandbox({ ...options, firm: run.firm });
    if (editManifest) {
      const manifest = JSON.parse(fs.readFileSync(path.join(fixtures, options.manifest), 'utf8'));
      editManifest(manifest, run.firm);
      fs.writeFileSync(path.join(box.clientDir, 'company_manifest.json'), JSON.stringify(manifest));
    }
    run.app = await startLauncher({ box });
    run.placeholder = await isPlaceholderPage(run.app.driver);
  });
  after(async () => {
    await run.app?.stop();
    await run.firm?.stop();
  });
  return run;
}

// The firm's game-server manifest in a shell with the admin tab, or with Print and Play on and
// the game server reached at its own loopback address (so the page's WebSocket finds it too).
export const gameServerWithAdmin = () => launcherForFile({
  manifest: 'emberwick_game_server.json',
  firm: true,
  editManifest: (manifest) => {
    manifest.features.admin = true;
    manifest.ui = { presentation: 'tovrane' };
  },
});
export const gameServerWithPrintAndPlay = () => launcherForFile({
  manifest: 'emberwick_game_server.json',
  firm: true,
  editManifest: (manifest, firm) => {
    manifest.features.printAndPlay = true;
    manifest.ui = { presentation: 'tovrane' };
    manifest.games[0].apiUri = firm.info.gameServerDirect;
  },
});
