#!/usr/bin/env bash
# Sets up what the tests need on a Debian machine and runs every test (C++ and Python).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test >/dev/null
make test
