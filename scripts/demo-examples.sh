#!/usr/bin/env bash
# Runs the tolva command on every example: lint, a PowerPoint and a Visio package, a PNG of
# the figure and a PDF of its sheets, all in OUT (default out/). The examples hold one
# slide each. The PNGs are the README gallery (scripts/gallery.sh copies them).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-out}
# The command installed with the package into $PYTHON, else the one on the PATH.
if [ -z "${TOLVA:-}" ]; then
  TOLVA="$(${PYTHON:-python3} -c 'import sysconfig; print(sysconfig.get_path("scripts"))')/tolva"
  [ -x "$TOLVA" ] || TOLVA=tolva
fi
mkdir -p "$OUT"
for example in examples/*.tolvaml; do
  name=$(basename "$example" .tolvaml)
  echo "$example"
  "$TOLVA" lint "$example"
  "$TOLVA" create "$example" -o "$OUT/$name.pptx"
  "$TOLVA" create "$example" -o "$OUT/$name.vsdx"
  "$TOLVA" render "$example" -o "$OUT/$name.png"
  "$TOLVA" render "$example" -o "$OUT/$name.pdf"
  echo "  wrote $OUT/$name.pptx, $name.vsdx, $name.png, $name.pdf"
done
