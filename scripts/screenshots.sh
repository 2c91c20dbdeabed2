#!/usr/bin/env bash
# Takes the README's screenshots of the window (Day and Night, compact and
# with the extras panel open, a file loaded) on a virtual X display, into
# docs/screenshots/: at 96 dpi (day.png, ...), at 144 dpi (day-144dpi.png,
# ...) and at 192 dpi (day-192dpi.png, ...). Usage: scripts/screenshots.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# The virtual display and what xvfb-run needs besides the build's packages.
scripts/install-deps.sh xvfb xauth
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target window_screenshots
mkdir -p docs/screenshots
# No sound device is needed: the tool shows the window without one.
for dpi in 96 144 192; do
    suffix=""
    [ "$dpi" = 96 ] || suffix="-${dpi}dpi"
    QT_FONT_DPI=$dpi xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24 -dpi $dpi" \
        env QT_QPA_PLATFORM=xcb "$build/tests/window_screenshots" docs/screenshots "$suffix"
done
