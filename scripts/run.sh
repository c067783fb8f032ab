#!/usr/bin/env bash
# The run command: installs what is missing, builds the optimised program and starts it.
# It prints one line, {"url":"http://127.0.0.1:PORT","token":"..."}, and serves until
# interrupted (Ctrl-C). KORVANE_DATA_DIR, when set to an absolute path, replaces the data
# folder (~/.local/share/com.korvane.desktop by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target korvane >/dev/null
exec build/release/app/korvane "$@"
