// Calls through the page's bridge: answers, error texts, the permission check and the scopes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, call } from '../lib/harness.js';

let app;
before(async () => { app = await startLauncher(); });
after(async () => { await app?.stop(); });

test('a native command answers with its JSON value', async () => {
  const r = await call(app.driver, 'get_manifests_dir', {});
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.equal(typeof r.value, 'string');
});

// Rejections carry the text itself, so the page can compare it with ===.
const refused = [
  { cmd: 'no_such_command', args: {}, error: 'Command no_such_command not found' },
  { cmd: 'plugin:dialog|save', args: {}, error: 'plugin:dialog|save not allowed on window "main"' },
  { cmd: 'plugin:dialog|message', args: {}, error: 'plugin:dialog|message not allowed on window "main"' },
  { cmd: 'plugin:window|set_title', args: { value: 'x' }, error: 'plugin:window|set_title not allowed on window "main"' },
  { cmd: 'plugin:fs|write_file', args: { path: '/tmp/x' }, error: 'plugin:fs|write_file not allowed on window "main"' },
  { cmd: 'plugin:fs|read_text_file', args: { path: '/etc/hostname' }, error: 'forbidden path: /etc/hostname' },
  { cmd: 'plugin:opener|open_url', args: { url: 'file:///etc/passwd' }, error: 'Not allowed to open url file:///etc/passwd' },
  { cmd: 'plugin:opener|open_path', args: { path: '/etc/passwd' }, error: 'Not allowed to open path /etc/passwd' },
  { cmd: 'plugin:resources|close', args: { rid: 999 }, error: 'resource id 999 is invalid' },
];

test('refused calls reject with the exact text as a plain string', async () => {
  for (const c of refused) {
    const r = await call(app.driver, c.cmd, c.args);
    assert.deepEqual(r, { ok: false, error: c.error, type: 'string' }, c.cmd);
  }
});

test('event listeners are registered and removed through the bridge', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const b = window.__LAUNCHER_BRIDGE__;
    const handler = b.transformCallback(() => {});
    b.invoke('plugin:event|listen', { event: 'download-progress', target: { kind: 'Any' }, handler })
      .then((id) => b.invoke('plugin:event|unlisten', { event: 'download-progress', eventId: id })
        .then((v) => done({ id, unlisten: v })))
      .catch((e) => done({ error: e }));`);
  assert.equal(typeof r.id, 'number', JSON.stringify(r));
  assert.equal(r.unlisten, null);
});

test('the bridge is frozen and is the only way in', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const b = window.__LAUNCHER_BRIDGE__;
    let replaced = true;
    try { window.__LAUNCHER_BRIDGE__ = {}; replaced = window.__LAUNCHER_BRIDGE__ !== b; } catch (e) { replaced = false; }
    // A message that did not come from the injected script carries no token, as text or as
    // an object; anything else is no call at all.
    const handler = window.webkit.messageHandlers.launcher;
    const direct = (message) => handler.postMessage(message).then((v) => 'answered ' + v, (e) => String(e && e.message || e));
    const call = { cmd: 'plugin:app|version', args: {} };
    Promise.all([JSON.stringify(call), call, [call], 7].map(direct))
      .then((direct) => done({ frozen: Object.isFrozen(b), replaced, direct }));`);
  assert.deepEqual(r, { frozen: true, replaced: false, direct: Array(4).fill('invalid IPC message') });
});

// The page's Open button passes the path the save returned; the command opens nothing else.
test('print_and_play_open_pdf opens a saved PDF and refuses any other path', async () => {
  const saved = await call(app.driver, 'save_print_and_play_pdf', { fileName: 'bridge deck', pdfBase64: 'JVBERg==' });
  assert.equal(saved.value, path.join(app.box.home, 'Downloads', 'bridge-deck.pdf'), JSON.stringify(saved));
  const outside = path.join(app.box.home, 'elsewhere.pdf');
  fs.writeFileSync(outside, '%PDF');
  for (const [target, error] of [
    ['/etc/passwd', 'Not a PDF file: /etc/passwd'],
    [outside, `Only PDFs in the folders print-and-play saves to can be opened: ${outside}`],
  ]) {
    assert.deepEqual(await call(app.driver, 'print_and_play_open_pdf', { path: target }), { ok: false, error, type: 'string' });
  }
  assert.deepEqual(await call(app.driver, 'print_and_play_open_pdf', { path: saved.value }), { ok: true, value: null });
  assert.equal(app.box.opened(), `${saved.value}\n`);
});

// A long argument, text or bytes, can travel as a request body instead, the call in a header,
// under the same checks, read whole over several reads up to a cap.
test('a call with a request body reaches its command; one without the token is refused', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const b = window.__LAUNCHER_BRIDGE__;
    const direct = (call, body) => fetch('/__call', { method: 'POST', headers: call === undefined ? {} : { 'X-Launcher-Call': call }, body })
      .then(async (r) => [r.status, await r.text()]);
    const version = JSON.stringify({ cmd: 'plugin:app|version', args: {}, bodyArg: 'x' });
    Promise.all([
      b.invokeBody('save_print_and_play_pdf', { fileName: 'body deck' }, 'pdfBase64', 'JVBERg=='),
      b.invokeBody('no_such_c\u00f6mmand \u20ac', {}, 'text', 'x').catch((e) => 'refused: ' + e),
      b.invokeBody('save_print_and_play_pdf', { fileName: 'long body' }, 'pdfBase64', new Uint8Array(3 << 20).fill(65)),
      b.invokeBody('no_such_command', {}, 'text', 'x'.repeat((64 << 20) + 1)).catch((e) => 'refused: ' + e),
      // An empty body is an empty text, as a document's last word "abort" sends.
      b.invokeBody('save_print_and_play_pdf', { fileName: 'x', piece: 'abort' }, 'pdfBase64', '').catch((e) => 'refused: ' + e),
      direct(encodeURIComponent(version), 'x'),
      direct('not a call', 'x'),
      direct(undefined, version + '\\n' + 'x'),
      direct(encodeURIComponent(version + '\\n'), 'x'),
    ]).then(done, (e) => done(String(e)));`);
  const file = path.join(app.box.home, 'Downloads', 'body-deck.pdf');
  const long = path.join(app.box.home, 'Downloads', 'long-body.pdf');
  const refused = [500, 'invalid IPC message'];
  assert.deepEqual(r, [file, 'refused: Command no_such_c\u00f6mmand \u20ac not found', long, 'refused: invalid IPC message', '',
    refused, refused, refused, refused]);
  assert.equal(fs.readFileSync(file, 'latin1'), '%PDF');
  // Three mebibytes of "A" (sent as bytes) are that many zero bytes, three for every four.
  const bytes = fs.readFileSync(long);
  assert.equal(bytes.length, ((3 << 20) / 4) * 3);
  assert.ok(bytes.every((b) => b === 0));
});

// A text answer arrives as written, whatever it holds and however long it is.
test('a text answer reaches the page character for character', async () => {
  const original = await call(app.driver, 'read_company_manifest', {});
  assert.equal(original.ok, true, JSON.stringify(original));
  const texts = [
    `{"name":"Caf\u00e9 \u20ac \u{1F600}","q":"\\"\\\\","c":"\u0001\u001f\u007f\u0085"}\n\t\r`,
    `{"builds":"${'x'.repeat(3_000_000)}"}`,
    'a\u0000b',
  ];
  try {
    for (const text of texts) {
      assert.deepEqual(await call(app.driver, 'write_company_manifest', { content: text }), { ok: true, value: null });
      const back = await call(app.driver, 'read_company_manifest', {});
      assert.equal(back.ok, true, JSON.stringify(back).slice(0, 200));
      assert.equal(back.value.length, text.length);
      assert.ok(back.value === text, `${JSON.stringify(text.slice(0, 80))} came back changed`);
    }
  } finally {
    await call(app.driver, 'write_company_manifest', { content: original.value });
  }
});
