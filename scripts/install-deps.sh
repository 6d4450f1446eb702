#!/usr/bin/env bash
# Installs everything tolva needs to build and test. Safe to run again: it only
# installs what is missing.
set -euo pipefail

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libexpat1-dev zlib1g-dev libssl-dev nlohmann-json3-dev libfmt-dev
  fonts-liberation libcairo2-dev libfreetype-dev librsvg2-dev
  libgdk-pixbuf-2.0-dev libpng-dev libgtest-dev
  # Whole-buffer deflate for previews: several times faster than zlib at the same size.
  libdeflate-dev
  # Real clients the tests check our files with.
  libreoffice-impress libreoffice-draw python3-uno poppler-utils
  # libFuzzer with ASan and UBSan for `make fuzz`: clang 16 is the first whose C++23 support
  # compiles libstdc++'s std::expected (clang 14 lacks conditionally trivial destructors).
  clang-16 libclang-rt-16-dev
)
# python-pptx and vsdx read the presentations and drawings back in tests, independently of
# tolva; openxml-audit validates the packages we write, PowerPoint's repair triggers among
# its rules.
PIP_PACKAGES=(scikit-build-core pytest python-pptx Pillow vsdx openxml-audit)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

PY=${PYTHON:-python3}
need_pip=0
for p in "${PIP_PACKAGES[@]}"; do
  "$PY" -m pip show -q "$p" >/dev/null 2>&1 || need_pip=1
done
if [ $need_pip -eq 1 ]; then
  "$PY" -m pip install -q "${PIP_PACKAGES[@]}"
fi
