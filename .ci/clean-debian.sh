#!/usr/bin/env bash
# Proves the set-up on a stock Debian 12 made here with debootstrap, nothing kept between runs:
#   wheel  the repaired wheel in dist/ installs into a virtual environment of a system with
#          no compiler and no -dev package, and the tolva commands run there on the examples;
#   demo   then the README's demo command runs from a fresh clone of this checkout.
# Run as root from the repository root, after `make wheel`.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
MIRROR=${MIRROR:-http://deb.debian.org/debian}
root=$(mktemp -d /tmp/tolva-debian.XXXXXX)
# mktemp makes the folder for its owner alone; as the new system's / it must be open to all.
chmod 755 "$root"
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

now() { date +%s; }
t0=$(now)
debootstrap --variant=minbase bookworm "$root" "$MIRROR" >"$root.log" 2>&1 || { tail -30 "$root.log"; exit 1; }
rm -f "$root.log"
echo "debootstrap: $(( $(now) - t0 )) s"

for m in proc sys dev dev/pts; do
  mkdir -p "$root/$m"
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    *) mount --bind "/$m" "$root/$m" ;;
  esac
  mounted+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The network as this machine reaches it: where TLS to the package index passes a proxy that
# this machine trusts through a certificate the environment names, the new system trusts it
# too. Kept apart from the system's own bundle, which installing ca-certificates rewrites.
trust=()
for var in SSL_CERT_FILE PIP_CERT REQUESTS_CA_BUNDLE; do
  file=${!var:-}
  if [ -n "$file" ] && [ -f "$file" ]; then
    cp "$file" "$root/etc/ci-trust.pem"
    trust+=("$var=/etc/ci-trust.pem")
  fi
done

# A clean environment: nothing of this machine's PATH (ccache, pyenv) or virtual environment.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb "${trust[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -euo pipefail -c "$1"
}

t0=$(now)
mkdir -p "$root/opt/check"
cp dist/tolva-*.whl .ci/five-commands.sh "$root/opt/check/"
cp -r examples "$root/opt/check/examples"
# GLib and X11 are not installed: the wheel carries them (scripts/repair-wheel.py).
in_root '
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 python3-venv >/dev/null
  for tool in cc gcc g++ c++ clang; do
    if command -v $tool >/dev/null; then echo "unexpected compiler: $tool"; exit 1; fi
  done
  if dpkg-query -W -f="\${Package}\n" | grep -- "-dev$"; then echo "unexpected -dev packages"; exit 1; fi
  python3 -m venv /opt/venv
  /opt/venv/bin/pip install -q --disable-pip-version-check /opt/check/tolva-*.whl
  cd /opt/check
  PATH=/opt/venv/bin:$PATH bash five-commands.sh examples out
'
# The wheel's libraries draw what the build here draws, byte for byte.
here=$(mktemp -d)
PATH="$(dirname "$(bash scripts/python.sh)"):$PATH" bash .ci/five-commands.sh examples "$here" >/dev/null
diff -r "$here" "$root/opt/check/out"
rm -rf "$here"
echo "wheel on a stock Debian: $(( $(now) - t0 )) s"

t0=$(now)
git clone -q --no-local "$repo" "$root/root/tolva"
in_root 'cd /root/tolva && bash scripts/demo.sh'
for f in "$root"/root/tolva/out/*.png; do [ -s "$f" ]; done
echo "README demo on a stock Debian: $(( $(now) - t0 )) s"
