#!/usr/bin/env bash
# Installs what is missing, builds the program in Release and starts it.
# Usage: ./run.sh [audio file]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh build
if [ ! -x build/malleo ]; then
    echo "The libraries are built, but there is no program to start yet."
    exit 0
fi
exec build/malleo "$@"
