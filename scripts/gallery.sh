#!/usr/bin/env bash
# Regenerates the README gallery (docs/gallery/*.png) from what the demo draws. Run it after
# a change to the examples or to how figures are drawn, and commit the pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash scripts/demo-examples.sh "$tmp" >/dev/null
mkdir -p docs/gallery
rm -f docs/gallery/*.png
cp "$tmp"/*.png docs/gallery/
ls docs/gallery
