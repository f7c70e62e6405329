// Firms larger than the demo's, for the scale test and the benchmark: a company manifest with
// any number of games and, for each game, an English manifest with any number of builds, served
// over loopback HTTP at one host name that a test seam routes to it.
import http from 'node:http';

export const SCALE_HOST = 'games.scale.example.test';

// Builds as an internal channel publishes them: most with a plain three-part version, every
// seventh a branch build with a commit hash, one in fifty without a readable date. The manifest
// lists them oldest first, so the page's newest-first sort has work to do. The major version is
// the game's number, so that each game's newest build reads differently (see newestVersion).
export function gameManifest(gameId, name, builds, major = 1) {
  const newest = Date.UTC(2026, 11, 1, 10, 0, 0);
  const list = [];
  for (let i = builds - 1; i >= 0; i--) {
    const version = i % 7 === 3 ? `main_${(0x1f2e3d4c5b + i * 977).toString(16)}ab` : `${major}.${Math.floor(i / 100)}.${i % 100}`;
    const released = i % 50 === 49 ? 'soon' : new Date(newest - i * 6 * 3600 * 1000).toISOString();
    const base = `http://${SCALE_HOST}/launcher/download/${gameId}`;
    list.push({
      version,
      released,
      releaseNotesUrl: `https://notes.scale.example.test/${gameId}/${version}`,
      platforms: {
        linux: { method: 'zip', fullUrl: `${base}/linux/${version}`, executable: 'bin/game', hash: `sha256:${'0'.repeat(64)}` },
        windows: { method: 'zip', fullUrl: `${base}/windows/${version}`, executable: 'game.exe', hash: `sha256:${'0'.repeat(64)}` },
      },
    });
  }
  return { game: name, builds: list };
}

/** The label of game `index`'s (from 0) newest build. */
export const newestVersion = (index) => `${index + 1}.0.0`;

/** { company, manifests: served path to manifest text }; the prefix keeps firms' paths apart. */
export function scaleFirm({ prefix, games, builds }) {
  const entries = [];
  const manifests = new Map();
  for (let g = 0; g < games; g++) {
    const gameId = `${prefix}-${String(g + 1).padStart(4, '0')}`;
    const name = `Scale Game ${g + 1}`;
    entries.push({
      gameId,
      name,
      apiUri: `http://${SCALE_HOST}`,
      manifestUrl: `http://${SCALE_HOST}/launcher/manifest/${gameId}_{lang}.json`,
      supportedLanguages: ['en'],
    });
    manifests.set(`/launcher/manifest/${gameId}_en.json`, JSON.stringify(gameManifest(gameId, name, builds, g + 1), null, 2));
  }
  const company = {
    clientId: `scale-${games}x${builds}`,
    company: 'Scale Test Firm',
    features: { auth: false, admin: false, printAndPlay: false },
    auth: { mode: 'none' },
    games: entries,
  };
  return { company, manifests };
}

/**
 * Serves manifests (path to text) on 127.0.0.1. Returns the test seam's route to it and stop().
 */
export async function serveManifests(manifests) {
  const server = http.createServer((req, res) => {
    const body = manifests.get(new URL(req.url, 'http://x').pathname);
    res.writeHead(body ? 200 : 404, { 'content-type': 'application/json' });
    res.end(body ?? '"not found"');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    route: { host: SCALE_HOST, port: 80, to: '127.0.0.1', toPort: server.address().port },
    stop: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
