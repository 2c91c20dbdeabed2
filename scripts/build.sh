#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
fi

# CMake's automatic moc does not notice a new Q_OBJECT header that arrives in a
# folder glob after the first build: start the moc step afresh when the set of
# such headers has changed.
qobjects=$(grep -rlE '^[[:space:]]*Q_OBJECT' --include='*.h' system dsp stretcher fileio audioio platform widgets app tests 2>/dev/null | sort | sha1sum)
if [ "$(cat "$dir/.qobject-headers" 2>/dev/null)" != "$qobjects" ]; then
    find "$dir" -maxdepth 3 -type d -name '*_autogen' -prune -exec rm -rf {} +
    find "$dir" -path '*_autogen.dir/ParseCache.txt' -delete
fi
cmake --build "$dir" --parallel "$(nproc)"
echo "$qobjects" > "$dir/.qobject-headers"
