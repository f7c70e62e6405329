// Time and peak memory of exporting the loopback firm's 60-card deck to a PDF in the real
// window. Each run starts the launcher afresh (the player stays signed in), opens Print and
// Play, then samples every 50 ms the proportional set size (PSS) of the web process, and of the
// launcher with all its processes, from the click on "Generate PDF" until the PDF is saved.
// One JSON line per run goes to stdout.
// Usage: bash bench/print-and-play-export.sh BUILD_DIR [RUNS]
import { test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fixtures, makeSandbox, startLauncher } from '../tests/e2e/lib/harness.js';
import { startFirm } from '../tests/e2e/lib/firm.js';
import { comm, processTree, pssKiB } from './proc.mjs';
import { button, click, typeInto, waitFor, waitForText } from '../tests/e2e/lib/player.js';

// selenium-webdriver is installed for the end-to-end tests, not here.
const { By } = await import('../tests/e2e/node_modules/selenium-webdriver/index.js');

const RUNS = Number(process.env.QUILL_BENCH_RUNS || 3);
const EXPORT_MS = 300000;

function sample(box) {
  const root = Number(fs.readFileSync(box.pidFile, 'utf8'));
  let web = 0;
  let all = 0;
  for (const pid of processTree(root)) {
    const kib = pssKiB(pid);
    all += kib;
    if (comm(pid).startsWith('WebKitWebProces')) web += kib;
  }
  return { web, all };
}

test('export the 60-card deck', { timeout: RUNS * (EXPORT_MS + 60000) }, async () => {
  const firm = await startFirm();
  const manifest = JSON.parse(fs.readFileSync(path.join(fixtures, 'emberwick_game_server.json'), 'utf8'));
  manifest.features.printAndPlay = true;
  manifest.ui = { presentation: 'tovrane' };
  manifest.games[0].apiUri = firm.info.gameServerDirect;
  const box = makeSandbox({ manifest: 'emberwick_game_server.json', firm });
  fs.writeFileSync(path.join(box.clientDir, 'company_manifest.json'), JSON.stringify(manifest));
  try {
    for (let run = 1; run <= RUNS; run++) {
      const app = await startLauncher({ box });
      const { driver } = app;
      try {
        if (run === 1) {
          const [player] = firm.info.accounts;
          await waitFor(driver, By.css('[role="dialog"]'), 'the sign-in dialog');
          await typeInto(driver, 'Email', player.email);
          await typeInto(driver, 'Password', player.password);
          await click(driver, By.xpath('//form//button[@type="submit" and normalize-space(.)="Log in"]'), 'Log in');
        }
        await waitFor(driver, button('Account'), 'a signed-in player');
        await click(driver, button('Print and Play'), 'the Print and Play tab');
        await waitForText(driver, '59 cards', 60000);
        const before = sample(box);
        let peak = { ...before };
        const timer = setInterval(() => {
          const s = sample(box);
          peak = { web: Math.max(peak.web, s.web), all: Math.max(peak.all, s.all) };
        }, 50);
        const started = Date.now();
        await click(driver, button('Generate PDF'), 'Generate PDF');
        await waitForText(driver, 'PDF saved successfully', EXPORT_MS);
        const seconds = (Date.now() - started) / 1000;
        clearInterval(timer);
        const saved = await driver.executeScript('return document.querySelector(".pp-result .pp-mono")?.textContent');
        console.log(JSON.stringify({
          run,
          cards: 60,
          seconds,
          pdfBytes: fs.statSync(saved).size,
          webPssMiB: { before: Math.round(before.web / 1024), peak: Math.round(peak.web / 1024) },
          allPssMiB: { before: Math.round(before.all / 1024), peak: Math.round(peak.all / 1024) },
        }));
      } finally {
        await app.stop({ keep: true });
      }
    }
  } finally {
    box.remove();
    await firm.stop();
  }
});
