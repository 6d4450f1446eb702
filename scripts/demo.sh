#!/usr/bin/env bash
# Sets up what the demo needs on a Debian machine and runs tolva on the bundled examples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo >/dev/null
make demo
