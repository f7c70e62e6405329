#!/usr/bin/env bash
# The launcher as a player gets it: a release build packed with `cpack -G DEB`, installed with
# apt, started from /usr/bin by an ordinary user (nobody, with a fresh home) under Xvfb with no
# network but loopback, its sign-in prompt closed and its library seen on the accessibility bus
# and the screen, then the package removed.
# Usage: tests/package/journey.sh BUILD_DIR  (a test build; its page is embedded as built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: journey.sh BUILD_DIR}" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "package journey: skipped (installing a package needs root)"
  exit 0
fi

pkg="$build/package-journey"
mkdir -p "$pkg"
# Quiet unless it fails.
quiet() { "$@" >"$pkg/step.log" 2>&1 || { cat "$pkg/step.log" >&2; return 1; }; }

# Release build without the tests; the page is the one the test build made, when it made one.
web=()
[ -f "$build/web-dist/index.html" ] && web=(-DQUILL_EMBED_WEB_DIST="$build/web-dist")
quiet cmake -S "$root" -B "$pkg/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_BUILD_TESTS=OFF "${web[@]}"
quiet cmake --build "$pkg/build" -j"$(nproc)"
rm -rf "$pkg/deb"
quiet cpack -G DEB --config "$pkg/build/CPackConfig.cmake" -B "$pkg/deb"
deb=$(ls "$pkg"/deb/*.deb)

# The package is the machine's: one journey at a time.
mkdir -p /run/lock
exec 9>/run/lock/quillmere-package-journey.lock
flock -w 600 9
home=$(mktemp -d /tmp/quill-player-XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    apt-get remove -y -q --purge -o DPkg::Lock::Timeout=300 quillmere-launcher >/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

# Every dependency is on the machine already (the build linked them): no network either way.
DEBIAN_FRONTEND=noninteractive quiet unshare -n apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$deb"
installed=1
[ -x /usr/bin/quillmere-launcher ] || { echo "package journey: /usr/bin/quillmere-launcher is missing" >&2; exit 1; }

chown nobody:nogroup "$home"
chmod 700 "$home"
cp "$here/see_library.py" "$home/"
shots="${QUILL_E2E_SCREENSHOT_DIR:-$build/e2e-screenshots}"
mkdir -p "$shots"
status=0
unshare -n sh -c 'ip link set lo up && exec runuser -u nobody -- env -i HOME="$1" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 "$1/see_library.py" \
  /usr/bin/quillmere-launcher "$1/library.png" "$1/stderr.txt" --press Close \
  "Quillmere" "Quillmere Pellucine" "Quillmere Pellucine account" "Powered by tellvox.com"' \
  sh "$home" >"$home/probe.txt" 2>&1 || status=$?
cp "$home/library.png" "$shots/package-library.png" 2>/dev/null || true

own="$home/.local/share/Kavrowerk/GameLauncher/manifests"
fail() {
  echo "package journey: $1" >&2
  echo "--- probe" >&2; grep -v "^dbus-daemon\|SpiRegistry\|GNOME_KEYRING" "$home/probe.txt" >&2 || true
  echo "--- launcher stderr" >&2; cat "$home/stderr.txt" >&2 || true
  exit 1
}
[ "$status" = 0 ] || fail "the library did not show (status $status)"
[ -f "$own/company_manifest.json" ] || fail "no manifests in the player's folder $own"
[ ! -e /usr/bin/manifests ] || fail "the launcher wrote /usr/bin/manifests"
grep -q "^Keeping manifests in \"$own\"" "$home/stderr.txt" || fail "no start-up line names $own"

apt-get remove -y -q --purge -o DPkg::Lock::Timeout=300 quillmere-launcher >/dev/null
installed=0
[ ! -e /usr/bin/quillmere-launcher ] || fail "the package left /usr/bin/quillmere-launcher behind"
echo "package journey: installed, started as a player, library shown, removed"
echo "1 passed, 0 failed"
