// The message bridge as the real window loads it: a module from the application's own origin
// that publishes the envelope codec on the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launcherForFile } from '../lib/setup.js';

const run = launcherForFile();

test('/wasm/main.js imports and writes the sign-in envelope', async (t) => {
  if (run.placeholder) return t.skip('the placeholder page stands in for the web interface');
  const result = await run.app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__bridgeReadyCallback = () => { window.e2eReadyCalled = true; };
    import('/wasm/main.js').then(() => {
      const auth = { messageId: 0, messageType: 1, clientCommand: { $type: 'AuthCommand', token: 'T' } };
      const bytes = window.__bridge.serializeEnvelope(JSON.stringify(auth));
      done({
        ready: window.__bridgeReady === true && window.e2eReadyCalled === true,
        bytes: Array.from(bytes),
        decoded: JSON.parse(window.__bridge.deserializeEnvelope(bytes)),
      });
    }, (e) => done({ error: String(e) }));`);
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.ready, true);
  assert.deepEqual(result.bytes, [0x96, 0x00, 0x01, 0xc0, 0xc0, 0x92, 0x00, 0x91, 0xa1, 0x54, 0xc0]);
  assert.deepEqual(result.decoded, { messageId: 0, messageType: 1, clientCommand: { $type: 'AuthCommand', token: 'T' } });
});
