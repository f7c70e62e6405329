// The web process is started with a switch of its own in its environment; the programs the
// launcher starts later (here the system opener) must not inherit it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, makeSandbox, call } from '../lib/harness.js';

let app;
before(async () => {
  const box = makeSandbox();
  // An opener that writes down the environment it was started with.
  fs.writeFileSync(path.join(box.root, 'tools', 'xdg-open'),
    `#!/bin/sh\nenv > '${box.root}/opener-env.txt'\n`, { mode: 0o755 });
  app = await startLauncher({ box });
});
after(async () => { await app?.stop(); });

test("the web process's painting switch does not reach the programs the launcher starts", async () => {
  const { box, driver } = app;
  // The opener takes only a PDF in the folders the PDF save writes to.
  const pdf = path.join(box.home, 'Downloads', 'sheet.pdf');
  fs.mkdirSync(path.dirname(pdf), { recursive: true });
  fs.writeFileSync(pdf, '%PDF-1.4\n');
  assert.deepEqual(await call(driver, 'print_and_play_open_pdf', { path: pdf }), { ok: true, value: null });
  const env = fs.readFileSync(path.join(box.root, 'opener-env.txt'), 'utf8').split('\n');
  assert.ok(env.some((l) => l.startsWith('HOME=')), 'the opener ran with an environment');
  assert.deepEqual(env.filter((l) => l.startsWith('WEBKIT_SKIA_ENABLE_CPU_RENDERING=')), []);
});
