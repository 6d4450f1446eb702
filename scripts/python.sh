#!/usr/bin/env bash
# Prints the interpreter tolva is built and installed with: the active virtual environment's,
# else the project's own .venv (made by install-deps.sh). Never the system interpreter, which
# Debian keeps for its own packages.
set -euo pipefail
if [ -n "${VIRTUAL_ENV:-}" ] && [ -x "$VIRTUAL_ENV/bin/python" ]; then
  echo "$VIRTUAL_ENV/bin/python"
else
  echo "$(cd "$(dirname "$0")/.." && pwd)/.venv/bin/python"
fi
