// Starts the loopback firm (tests/fakes/firm.h) for one test file: a game server, the products'
// API and build server, the fake identity provider and a control port, all on 127.0.0.1. It
// stops when we close its stdin, and by itself after its lifetime.
import { spawn } from 'node:child_process';
import { WAIT_MS } from './harness.js';

export const firmBinary = process.env.QUILL_E2E_FIRM;

function waitForExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once('exit', () => { clearTimeout(timer); resolve(true); });
  });
}

export async function startFirm({ lifetimeSeconds = 600 } = {}) {
  if (!firmBinary) throw new Error('QUILL_E2E_FIRM is not set (run tests/e2e/run.sh)');
  const child = spawn(firmBinary, ['--lifetime', String(lifetimeSeconds)], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const info = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the firm did not start within ${WAIT_MS} ms\n${stderr}`)), WAIT_MS);
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl < 0) return;
      clearTimeout(timer);
      try { resolve(JSON.parse(out.slice(0, nl))); } catch (e) { reject(e); }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`the firm exited (${code})\n${stderr}`)); });
  });
  const idpRoute = info.routes.find((r) => r.port === 443 && r.host.endsWith('.auth0.com'));
  return {
    info,
    // What the launcher's test seam needs: routes and the test CA.
    seam: { routes: info.routes, ca: info.ca },
    idp: idpRoute,
    /** The account the identity provider signs in next: {sub, email, nickname, entitlements}. */
    async setAccount(account) {
      const res = await fetch(`${info.control}/idp/account`, {
        method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(account),
        signal: AbortSignal.timeout(WAIT_MS),
      });
      if (!res.ok) throw new Error(`the firm refused the account: ${res.status} ${await res.text()}`);
    },
    async stop() {
      child.stdin.end();
      if (!(await waitForExit(child, WAIT_MS))) {
        child.kill('SIGKILL');
        await waitForExit(child, WAIT_MS);
      }
    },
  };
}
