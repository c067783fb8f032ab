#!/usr/bin/env bash
# The run command: installs what is missing, builds the optimised program and starts it.
# The program prints one line on standard output, {"url":"http://127.0.0.1:PORT",
# "token":"..."}, then on standard error a line to paste into another terminal, and
# serves until interrupted (Ctrl-C). Everything this script says, the build's progress
# and the compiler's errors included, goes to standard error, so that standard output
# carries only the program's own line. KORVANE_DATA_DIR, when set to an absolute path,
# replaces the data folder (~/.local/share/com.korvane.desktop by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stage() { printf '==> %s\n' "$*" >&2; }
fail() {
  printf '==> %s\n' "$*" >&2
  exit 1
}

stage "Installing the packages the build needs (only those missing)"
bash scripts/setup.sh >&2 || fail "Installing the packages failed (see above)."

stage "Configuring the optimised build in build/release"
if ! configured=$(cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1); then
  printf '%s\n' "$configured" >&2
  fail "Configuring the build failed (see above)."
fi

stage "Building korvane (the first build takes a few minutes)"
# Ninja prints its progress and the compiler's errors on standard output.
cmake --build build/release --target korvane >&2 ||
  fail "The build failed; the compiler's errors are above."

stage "Starting korvane"
exec build/release/app/korvane "$@"
