#!/usr/bin/env bash
# Runs tolva lint, create, inspect, replace and render (PNG, SVG, PDF) on every example,
# with the `tolva` on the PATH, writing into OUT. The same run on two machines gives the
# same bytes.
set -euo pipefail
examples=$1 out=$2
mkdir -p "$out"
for example in "$examples"/*.tolvaml; do
  name=$(basename "$example" .tolvaml)
  tolva lint "$example" >"$out/$name.lint"
  tolva create "$example" -o "$out/$name.pptx"
  tolva create "$example" -o "$out/$name.vsdx"
  tolva inspect "$out/$name.pptx" -o "$out/$name.tolvaml" 2>"$out/$name.snapshot"
  snapshot=$(sed -n 's/^snapshot: //p' "$out/$name.snapshot")
  [ -n "$snapshot" ] || { echo "$name: inspect gave no snapshot" >&2; exit 1; }
  tolva replace "$out/$name.pptx" "$out/$name-replaced.pptx" --markup "$out/$name.tolvaml" \
    --snapshot "$snapshot" 2>"$out/$name-replaced.snapshot"
  for to in png svg pdf; do tolva render "$out/$name.pptx" -o "$out/$name.$to"; done
  tolva render "$out/$name.vsdx" -o "$out/$name-vsdx.png"
  echo "  $name: lint, create, inspect, replace, render (png, svg, pdf)"
done
