#!/usr/bin/env bash
# Installs the programs that the benchmarks measure the stretcher against
# (Debian's soundstretch), only when missing, with everything else the build
# needs. They are yardsticks for the benchmarks alone: nothing in the program
# calls or links them.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" soundstretch
