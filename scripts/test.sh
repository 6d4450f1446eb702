#!/usr/bin/env bash
# Sets up everything on a fresh Debian machine and runs every test (C++ and Python).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
make test
