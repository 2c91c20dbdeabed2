#!/usr/bin/env bash
# Takes the README's screenshots of the window (Day and Night, compact and
# with the extras panel open, a file loaded) on a virtual X display, into
# docs/screenshots/. Usage: scripts/screenshots.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target window_screenshots
mkdir -p docs/screenshots
# No sound device is needed: the tool shows the window without one.
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
    env QT_QPA_PLATFORM=xcb "$build/tests/window_screenshots" docs/screenshots
