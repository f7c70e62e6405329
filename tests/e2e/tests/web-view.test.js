// The web process is started with switches of its own in its environment; the programs the
// launcher starts later (here the system opener) must not inherit them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, makeSandbox, call } from '../lib/harness.js';

const SWITCHES = ['WEBKIT_SKIA_ENABLE_CPU_RENDERING=1', 'Malloc=1', 'GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1048576'];

// The environment of the first process below `root` whose name starts with `name`.
function environOfChild(root, name) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const todo = [...(children.get(root) ?? [])];
  while (todo.length > 0) {
    const pid = todo.shift();
    try {
      if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith(name))
        return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    } catch {
      // gone meanwhile
    }
    todo.push(...(children.get(pid) ?? []));
  }
  return null;
}

let app;
before(async () => {
  const box = makeSandbox();
  // An opener that writes down the environment it was started with.
  fs.writeFileSync(path.join(box.root, 'tools', 'xdg-open'),
    `#!/bin/sh\nenv > '${box.root}/opener-env.txt'\n`, { mode: 0o755 });
  app = await startLauncher({ box });
});
after(async () => { await app?.stop(); });

test("the web process has its switches, and the programs the launcher starts do not", async () => {
  const { box, driver } = app;
  const web = environOfChild(Number(fs.readFileSync(box.pidFile, 'utf8')), 'WebKitWebProces');
  assert.ok(web, 'the web process was found below the launcher');
  for (const entry of SWITCHES) assert.ok(web.includes(entry), `the web process has ${entry}`);
  // The opener takes only a PDF in the folders the PDF save writes to.
  const pdf = path.join(box.home, 'Downloads', 'sheet.pdf');
  fs.mkdirSync(path.dirname(pdf), { recursive: true });
  fs.writeFileSync(pdf, '%PDF-1.4\n');
  assert.deepEqual(await call(driver, 'print_and_play_open_pdf', { path: pdf }), { ok: true, value: null });
  const env = fs.readFileSync(path.join(box.root, 'opener-env.txt'), 'utf8').split('\n');
  assert.ok(env.some((l) => l.startsWith('HOME=')), 'the opener ran with an environment');
  for (const entry of SWITCHES) {
    const name = entry.slice(0, entry.indexOf('=') + 1);
    assert.deepEqual(env.filter((l) => l.startsWith(name)), [], `the opener has no ${name}`);
  }
});
