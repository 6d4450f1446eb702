#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine and runs tolva on the bundled examples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
make demo
