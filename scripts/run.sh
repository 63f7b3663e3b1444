#!/usr/bin/env bash
# Installs what is needed, builds the planner and runs it. Options go to the planner.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quillmark-app
exec build/release/app/quillmark-app "$@"
