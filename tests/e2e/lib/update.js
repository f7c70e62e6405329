// A signed launcher update served over loopback HTTPS at the build's update-feed host: a
// certificate authority made for the run, a release signed with minisign, and a server whose
// feed and artifact can be held back until the test lets them go (bounded).
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { launcherBinary, WAIT_MS } from './harness.js';

export const FEED_PATH = '/clients/quillmere/latest.json';
export const ARTIFACT_PATH = '/releases/0.0.63/quillmere-launcher-linux-x86_64.tar.gz';
const SERVER_LIFETIME_MS = 300000;

// The feed's host is a setting of the build under test.
export function feedHost() {
  const cache = fs.readFileSync(path.join(path.dirname(launcherBinary), 'CMakeCache.txt'), 'utf8');
  const base = /^QUILL_UPDATE_FEED_BASE:[A-Z]+=(.*)$/m.exec(cache)?.[1] ?? 'https://updates.tellvoxia.example';
  return new URL(base).hostname;
}

const run = (cmd, args, cwd) => execFileSync(cmd, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });

// A certificate authority and a server certificate for the feed's host, made for this run.
export function makeCertificates(dir, host) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
    '-subj', '/CN=Quillmere e2e update CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign'], dir);
  run('openssl', ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${host}`], dir);
  fs.writeFileSync(path.join(dir, 'server.ext'), `subjectAltName=DNS:${host}\n`);
  run('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext'], dir);
  return { ca: path.join(dir, 'ca.pem'), key: path.join(dir, 'server.key'), cert: path.join(dir, 'server.pem') };
}

// The release a maintainer would publish: a gzip tar of the installed executable, signed with
// minisign. The executable is a stand-in shell script: by default one that reports its version
// and its arguments, else the command lines `body`.
export function makeRelease(dir, reportFile, body = `printf '%s %s\\n' 0.0.63 "$#" > '${reportFile}'`) {
  run('minisign', ['-G', '-f', '-W', '-p', 'release.pub', '-s', 'release.key'], dir);
  const stage = path.join(dir, 'stage');
  fs.mkdirSync(stage);
  // Random padding keeps the archive large enough for several progress messages.
  const padding = crypto.randomBytes(600 * 1024).toString('base64').match(/.{1,76}/g).map((l) => `# ${l}`).join('\n');
  fs.writeFileSync(path.join(stage, 'quillmere-launcher'),
    `#!/bin/sh\n${body}\n${padding}\n`, { mode: 0o755 });
  run('tar', ['-czf', 'release.tar.gz', '-C', stage, 'quillmere-launcher'], dir);
  run('minisign', ['-S', '-s', 'release.key', '-m', 'release.tar.gz', '-x', 'release.tar.gz.minisig',
    '-t', 'quillmere-launcher 0.0.63 linux-x86_64'], dir);
  return {
    pubkey: Buffer.from(fs.readFileSync(path.join(dir, 'release.pub'))).toString('base64'),
    artifact: fs.readFileSync(path.join(dir, 'release.tar.gz')),
    signature: Buffer.from(fs.readFileSync(path.join(dir, 'release.tar.gz.minisig'))).toString('base64'),
  };
}

// Serves the feed and the artifact. Each can be held back until the test lets it go (bounded).
export function startUpdateServer(certs, { holdMs = WAIT_MS } = {}) {
  const state = {
    feed: null,
    artifact: Buffer.alloc(0),
    holdFeed: false,
    holdArtifactHalf: false,
    requests: [],
    sentHalf: false,
  };
  let releaseHeld = () => {};
  const held = () => new Promise((resolve) => {
    const timer = setTimeout(resolve, holdMs);
    releaseHeld = () => { clearTimeout(timer); resolve(); };
  });
  const server = https.createServer({ key: fs.readFileSync(certs.key), cert: fs.readFileSync(certs.cert) },
    async (req, res) => {
      state.requests.push(req.url);
      if (req.url === FEED_PATH) {
        if (state.holdFeed) await held();
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(state.feed));
      } else if (req.url === ARTIFACT_PATH) {
        const bytes = state.artifact;
        res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': bytes.length });
        if (state.holdArtifactHalf) {
          const half = Math.floor(bytes.length / 2);
          res.write(bytes.subarray(0, half));
          state.sentHalf = true;
          await held();
          res.end(bytes.subarray(half));
        } else {
          res.end(bytes);
        }
      } else {
        res.writeHead(404);
        res.end();
      }
    });
  const lifetime = setTimeout(() => server.close(), SERVER_LIFETIME_MS);
  lifetime.unref();
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      state,
      port: server.address().port,
      release: () => releaseHeld(),
      stop: () => new Promise((done) => {
        clearTimeout(lifetime);
        releaseHeld();
        server.closeAllConnections();
        server.close(() => done());
      }),
    }));
  });
}

/** The feed's answer offering `version`, signed with `signature` unless told otherwise. */
export function feedFor(host, version, signature) {
  return {
    version,
    notes: 'Faster downloads',
    pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url: `https://${host}${ARTIFACT_PATH}`, signature } },
  };
}
