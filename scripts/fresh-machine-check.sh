#!/usr/bin/env bash
# Proves the README's promise the way a newcomer meets it: makes a stock Debian 12 root with
# debootstrap from Debian's own packages, clones this repository (its committed HEAD) into it and
# runs the README's test command there, in a chroot with /proc, /dev and /dev/shm mounted.
# Run as root on a Debian machine: scripts/fresh-machine-check.sh [root folder]
# (default build-fresh/root; about 6 GiB; made afresh each run). Prints the result and its time.
# Of the host, the root gets only its certificate authorities (for apt and npm) and its name
# resolution; FRESH_MIRROR picks the Debian mirror.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=$(realpath -m "${1:-$repo/build-fresh/root}")
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
ca=/etc/ssl/certs/ca-certificates.crt

[ "$(id -u)" = 0 ] || { echo "fresh-machine-check.sh: run as root" >&2; exit 1; }
command -v debootstrap >/dev/null 2>&1 || {
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q --no-install-recommends debootstrap; }

mounts=(proc dev dev/shm)
unmount_all() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    mountpoint -q "$root/${mounts[i]}" && umount -l "$root/${mounts[i]}"
  done
  return 0
}
trap unmount_all EXIT
unmount_all
# Never delete through a mount that is still there (a bound /dev would be the host's).
if grep -qF " $root/" /proc/mounts; then
  echo "fresh-machine-check.sh: something is still mounted under $root" >&2; exit 1
fi
rm -rf --one-file-system "$root"
mkdir -p "$root"

start=$(date +%s)
echo "fresh-machine-check.sh: debootstrap --variant=minbase bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -n 30 "$root.debootstrap.log" >&2; exit 1; }

# What a stock installation's apt reads: the release, its updates and security updates.
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${FRESH_SECURITY_MIRROR:-http://deb.debian.org/debian-security} bookworm-security main
SOURCES
mkdir -p "$root/usr/local/share/ca-certificates" "$root/root"
cp "$ca" "$root/usr/local/share/ca-certificates/host-authorities.crt"
echo 'Acquire::https::CAInfo "/usr/local/share/ca-certificates/host-authorities.crt";' \
  >"$root/etc/apt/apt.conf.d/50host-authorities"
echo 'cafile=/usr/local/share/ca-certificates/host-authorities.crt' >"$root/root/.npmrc"
cp /etc/resolv.conf "$root/etc/resolv.conf"

git clone -q "$repo" "$root/root/quillmere"

mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/shm "$root/dev/shm"

echo "fresh-machine-check.sh: bash scripts/test.sh inside the new root (log: $root.test.log)"
set +e
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/quillmere && bash scripts/test.sh' >"$root.test.log" 2>&1
rc=$?
set -e
elapsed=$(($(date +%s) - start))
tail -n 25 "$root.test.log"
if [ "$rc" = 0 ]; then
  echo "fresh-machine-check.sh: PASSED in $((elapsed / 60)) min $((elapsed % 60)) s"
else
  echo "fresh-machine-check.sh: FAILED (exit $rc) after $((elapsed / 60)) min $((elapsed % 60)) s" >&2
fi
exit "$rc"
