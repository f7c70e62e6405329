#!/usr/bin/env node
// The demo's launcher update, run by scripts/demo.sh update: a signed "0.0.63" served over
// loopback HTTPS at the build's update-feed host, made as the end-to-end tests make theirs. Its
// executable is a script that starts the demo's launcher again on the demo's firm, so "Okay"
// installs it and the window comes back. The feed offers the update until its artifact has
// been fetched once; after that it offers the running version, so the restarted launcher finds
// nothing newer. Prints one JSON line ({route, ca, pubkey}) and lives while its stdin stays
// open, at most four hours.
//   node scripts/demo-update.mjs DEMO_DIR FIRM_CA
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { ARTIFACT_PATH, FEED_PATH, feedFor, feedHost, makeCertificates, makeRelease } from '../tests/e2e/lib/update.js';

const [demo, firmCa] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(demo, 'update-'));
const host = feedHost();
const certs = makeCertificates(dir, host);
const q = (s) => `'${s.replace(/'/g, `'\\''`)}'`;
const release = makeRelease(dir, '', [
  `printf '%s' "$$" > ${q(path.join(demo, 'launcher.pid'))}`,
  `exec ${q(path.join(demo, 'bin', 'launcher-build'))} --automation --test-seam ${q(path.join(demo, 'seam.json'))} 2>>${q(path.join(demo, 'launcher.log'))}`,
].join('\n'));
// The launcher trusts one file: the firm's CA and this server's.
const ca = path.join(dir, 'trusted.pem');
fs.writeFileSync(ca, fs.readFileSync(firmCa, 'utf8') + fs.readFileSync(certs.ca, 'utf8'));

let fetched = false;
const server = https.createServer({ key: fs.readFileSync(certs.key), cert: fs.readFileSync(certs.cert) }, (req, res) => {
  if (req.url === FEED_PATH) {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(feedFor(host, fetched ? '0.0.62' : '0.0.63', release.signature)));
  } else if (req.url === ARTIFACT_PATH) {
    // In pieces, so the dialog's progress has something to show.
    const bytes = release.artifact;
    const piece = Math.ceil(bytes.length / 20);
    res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': bytes.length });
    let at = 0;
    const timer = setInterval(() => {
      res.write(bytes.subarray(at, at + piece));
      at += piece;
      if (at >= bytes.length) {
        clearInterval(timer);
        res.end();
        fetched = true;
        console.error('demo-update: the launcher fetched the signed 0.0.63');
      }
    }, 150);
    res.on('close', () => clearInterval(timer));
  } else {
    res.writeHead(404);
    res.end();
  }
});
const stop = () => {
  server.closeAllConnections();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
};
setTimeout(stop, 4 * 3600 * 1000).unref();
process.stdin.on('end', stop);
process.stdin.resume();
server.listen(0, '127.0.0.1', () => {
  const route = { host, port: 443, to: '127.0.0.1', toPort: server.address().port };
  console.log(JSON.stringify({ route, ca, pubkey: release.pubkey }));
});
