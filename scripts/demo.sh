#!/usr/bin/env bash
# The whole player's journey on one machine, with no outside server: builds the launcher and the
# loopback firm (game server, build server, the products' API and identity provider, all on
# 127.0.0.1) and starts a launcher pointed at it through the test build's seam.
#   scripts/demo.sh [quillmere | emberwick | emberwick-accounts | update]
#     quillmere           the three products; sign in with a Pellucine account (default)
#     emberwick           a firm with three games and no sign-in
#     emberwick-accounts  a game whose players sign in to the game server with invite codes, with
#                         Print and Play and the Admin tab
#     update              the products, and a newer launcher waiting on the update feed
# The first run builds the launcher, its page and the firm, not the test suites: a little over 2
# minutes on 15 cores, about 4 on 8; later runs build only what changed. The demo keeps
# everything (installed games, tokens, manifests) in build-test/demo (BUILD_DIR picks another
# build folder), started afresh each time. Closing the window ends the demo and the firm.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
mode=${1:-quillmere}
case "$mode" in
  quillmere | update) manifest=quillmere_products.json ;;
  emberwick) manifest=emberwick_three_games.json ;;
  emberwick-accounts) manifest=emberwick_game_server.json ;;
  *) echo "usage: scripts/demo.sh [quillmere | emberwick | emberwick-accounts | update]" >&2; exit 2 ;;
esac
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: the launcher needs a desktop session (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 1
fi

bash scripts/install-deps.sh
. scripts/node-env.sh
started=$SECONDS
# Only what the demo runs: the launcher (with its page) and the firm, which brings the stand-in game.
BUILD_DIR="${BUILD_DIR:-build-test}" BUILD_TARGETS="quillmere-launcher quill-loopback-firm" \
  bash scripts/build.sh -DQUILL_TEST_BUILD=ON
echo "demo.sh: built in $((SECONDS - started)) s"
build="$repo/${BUILD_DIR:-build-test}"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/bin" "$demo/client-manifests" "$demo/home" "$demo/tools"
# A copy of the launcher, so the manifests folder beside it is the demo's own; the update demo
# keeps a second copy, which its "new version" starts.
cp "$build/quillmere-launcher" "$demo/bin/"
[ "$mode" = update ] && cp "$build/quillmere-launcher" "$demo/bin/launcher-build"

# The firm lives while its stdin stays open: a coprocess whose stdin closes when we leave.
coproc FIRM { exec "$build/quill-loopback-firm" --lifetime 14400; }
firm_pid=$FIRM_PID
firm_in=${FIRM[1]}
update_in=
trap 'exec {firm_in}>&-; [ -n "$update_in" ] && exec {update_in}>&-; wait 2>/dev/null || true' EXIT
IFS= read -r -t 30 info <&"${FIRM[0]}" || { echo "demo.sh: the loopback firm did not start" >&2; exit 1; }

# The update server, on a pipe of its own (one coprocess at a time): it stops when we close it.
update={}
if [ "$mode" = update ]; then
  mkfifo "$demo/update.in"
  firm_ca=$(INFO="$info" node -e 'console.log(JSON.parse(process.env.INFO).ca)')
  QUILL_E2E_LAUNCHER="$build/quillmere-launcher" node scripts/demo-update.mjs "$demo" "$firm_ca" \
    <"$demo/update.in" >"$demo/update.json" &
  exec {update_in}>"$demo/update.in"
  for _ in $(seq 1 300); do [ -s "$demo/update.json" ] && break; sleep 0.1; done
  update=$(head -n 1 "$demo/update.json")
  [ -n "$update" ] || { echo "demo.sh: the update server did not start" >&2; exit 1; }
fi

# The seam file (routes and CA) and an xdg-open that plays the browser for the identity
# provider's sign-in page, as the end-to-end tests do; other links go to the real opener.
DEMO="$demo" INFO="$info" UPDATE="$update" MODE="$mode" MANIFEST="tests/e2e/fixtures/$manifest" node --input-type=module -e '
  import fs from "node:fs";
  const info = JSON.parse(process.env.INFO), demo = process.env.DEMO, update = JSON.parse(process.env.UPDATE);
  const seam = { routes: info.routes, ca: info.ca };
  if (update.route) Object.assign(seam, { routes: [...info.routes, update.route], ca: update.ca, updaterPubkey: update.pubkey });
  fs.writeFileSync(`${demo}/seam.json`, JSON.stringify(seam));
  // The game-server firm with its extra tabs on, in a shell that has them, reached at its own
  // loopback address so the page'"'"'s Print and Play session finds it too.
  const manifest = JSON.parse(fs.readFileSync(process.env.MANIFEST, "utf8"));
  if (process.env.MODE === "emberwick-accounts") {
    Object.assign(manifest.features, { admin: true, printAndPlay: true });
    manifest.ui = { presentation: "tovrane" };
    manifest.games[0].apiUri = info.gameServerDirect;
  }
  fs.writeFileSync(`${demo}/client-manifests/company_manifest.json`, JSON.stringify(manifest, null, 2));
  const idp = info.routes.find((r) => r.port === 443 && r.host.endsWith(".auth0.com"));
  const curl = "curl -s --noproxy \"*\" --max-time 20";
  fs.writeFileSync(`${demo}/tools/xdg-open`, [
    "#!/bin/sh",
    "case \"$1\" in",
    `  https://${idp.host}/authorize\\?*)`,
    `    ( loc=$(${curl} -o /dev/null -w "%{redirect_url}" --cacert "${info.ca}" --connect-to ${idp.host}:443:127.0.0.1:${idp.toPort} "$1") &&`,
    `      [ -n "$loc" ] && ${curl} -o /dev/null "$loc" ) </dev/null >/dev/null 2>&1 &`,
    "    ;;",
    "  *) [ -x /usr/bin/xdg-open ] && exec /usr/bin/xdg-open \"$1\"; echo \"would open $1\" >&2 ;;",
    "esac",
    "",
  ].join("\n"), { mode: 0o755 });
  const [account] = info.accounts;
  const [admin] = info.admins;
  console.log(`
The loopback firm is up. In the window:
  quillmere           press "Log in to Quillmere Pellucine": the stand-in browser signs in as
                      Wren Halloway, who may play all three products. Pick a game, press
                      "Install Game", watch the Downloads panel (percent, then "Extracting"),
                      then "Play". The Dev build never finishes: cancel it with the cross.
                      The Internal build does not match its digest: dismiss its error.
  emberwick           three games; try the language button "ko", "Choose Custom" for the
                      install folder, an older version from the selector, then the latest.
  emberwick-accounts  log in as ${account.email} / ${account.password}, or register
                      with the invite code ${info.invites[0]}. "Print and Play" turns the
                      account'"'"'s decks into PDFs; "Admin" signs in as ${admin.email} /
                      ${admin.password} for invites and entitlements.
  update              the update dialog downloads launcher 0.0.63 at once; "Okay" installs it
                      and the launcher starts again (the demo'"'"'s 0.0.63 is the same build), then
                      goes on as quillmere.
The stand-in game writes what it saw to ${demo}/game-report.json; games install under
${demo}/home/Games/Tellvoxia unless you choose another folder.`);
'

# Installs, tokens and caches stay in the demo folder; the desktop keyring is left alone.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$demo/home" XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache"
export KAVRO_CLIENT_MANIFEST_DIR="$demo/client-manifests" PATH="$demo/tools:$PATH"
export QUILL_TEST_GAME_REPORT="$demo/game-report.json" NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS
"$demo/bin/quillmere-launcher" --automation --test-seam "$demo/seam.json" 2>"$demo/launcher.log" || true
# An installed update starts the launcher again as a new process: the demo lasts as long as it.
if [ -s "$demo/launcher.pid" ]; then
  while kill -0 "$(cat "$demo/launcher.pid")" 2>/dev/null; do sleep 1; done
fi
