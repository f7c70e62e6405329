#!/usr/bin/env bash
# Installs everything the launcher and its tests need on Debian 12. Safe to run twice.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # the page's Node.js comes from the npm registry where the machine's own is missing or too old
  curl ca-certificates
  # the window
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # native core
  libcurl4-openssl-dev libssl-dev libarchive-dev nlohmann-json3-dev libbrotli-dev
  libsecret-1-dev libicu-dev
  # native core: zip members decoded whole, several times faster than through zlib
  libdeflate-dev
  # native core: a large zip member inflated as fast, in pieces, so it is written while decoded
  libisal-dev
  # run time: xdg-open, which opens the sign-in page, links and saved PDFs
  xdg-utils
  # tests: unit suites, loopback servers, the real window under Xvfb
  libgtest-dev libgmock-dev libcpp-httplib-dev xvfb xauth x11-utils webkit2gtk-driver
  # tests: zip and patch fixtures with bzip2 and Zstandard members
  libbz2-dev libzstd-dev
  # tests: answering the launcher's own dialogs and raising its window on the test display
  xdotool
  dbus dbus-x11 gnome-keyring minisign zip unzip
  # tests: an envelope encoder independent of the page's, for message fixtures
  python3-msgpack
  # tests: the fake game server's card art (libjpeg-turbo; GTK's headers bring it as well)
  libjpeg62-turbo-dev
  # tests: pdfinfo, which reads the page count and size of the PDFs print-and-play saves
  poppler-utils
  # fuzzing and the clang build: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-dev
  # benchmarks: the reference tools they compare against
  libarchive-tools bsdiff
  # benchmarks: ImageMagick `montage`, the print-and-play sheets' anchor
  imagemagick
  # packaging: the icons (zlib), `cpack -G DEB` (file picks the binaries for dpkg-shlibdeps);
  # the update journey makes its own TLS certificates
  zlib1g-dev file openssl
  # the package journey: a player's start of the installed package, offline (iproute2 brings up
  # loopback in its own network namespace), its library read from the accessibility bus and the
  # screen with Python's GObject bindings
  iproute2 at-spi2-core gir1.2-atspi-2.0 gir1.2-gtk-3.0 python3-gi
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

bash scripts/install-node.sh
. scripts/node-env.sh
for dir in web tests/e2e; do
  if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules" -o "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --prefer-offline)
  fi
done
