#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Usage: ./test.sh [build folder [cmake options...]]
set -euo pipefail
cd "$(dirname "$0")"
dir=${1:-build}
[ $# -gt 0 ] && shift
./scripts/install-deps.sh
./scripts/build.sh "$dir" "$@"
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
