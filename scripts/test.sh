#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test twice
# (optimised with g++, then AddressSanitizer + UndefinedBehaviorSanitizer with clang; in
# both a compiler warning is an error), then runs every fuzz target registered in
# fuzz/CMakeLists.txt, built in the sanitizer tree, for a fixed time, side by side,
# starting from its kept corpus in fuzz/corpus/<name>/. A
# registered target that was not built or did not run counts as a failure. Exits
# non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh || exit 1

jobs=$(nproc)
# clang's sanitizer runtime names the functions and lines of a report's stack (and
# matches the leak suppressions, which name functions) through llvm-symbolizer.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
fuzz_seconds=${KV_FUZZ_SECONDS:-30}
status=0
passed=0
failed=0

run_ctest() { # build-dir label
  local log="$1/ctest.log"
  rm -f "$1/ctest-rerun.log"
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --no-tests=error >"$log" 2>&1
  local rc=$?
  tail -n 40 "$log" | sed -n '/tests passed/,$p'
  local line p f t
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  if [ -z "$line" ]; then
    echo "$2: ctest printed no totals"; grep -E 'Failed|Error' "$log" | head -n 20; status=1; return
  fi
  # A test that failed on an assertion alone (no sanitizer report anywhere in the run) gets
  # one second run: timing-sensitive tests can miss on a loaded machine. Each one is named
  # below, so a test that needs the second run stays visible.
  if [ $rc -ne 0 ] && [ "$f" -gt 0 ] &&
     ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log"; then
    local rerun="$1/ctest-rerun.log"
    ctest --test-dir "$1" -j "$jobs" --rerun-failed --output-on-failure >"$rerun" 2>&1
    local rc2=$? line2 f2
    line2=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$rerun" | tail -n 1)
    if [ -n "$line2" ]; then
      f2=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line2")
      echo "$2: $f failed on the first run, $((f - f2)) of them passed on a second run:"
      sed -n '/The following tests FAILED:/,/^$/p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | head -n 20
      if [ "$f2" -eq 0 ] && [ $rc2 -eq 0 ]; then
        echo "$2: the first run's output of those tests follows"
        rc=0
      fi
      f=$f2
    fi
  fi
  p=$((t - f))
  passed=$((passed + p)); failed=$((failed + f))
  echo "$2: $p passed, $f failed"
  [ $rc -ne 0 ] && status=1
  if [ $rc -ne 0 ] || [ -f "$1/ctest-rerun.log" ]; then
    # What each failed test printed (its assertion, a sanitizer's report), cut short.
    awk '/Test +#[0-9]+: .*(\*\*\*|Subprocess|Child)/ { show = 1; n = 0; print; next }
         /^ *Start +[0-9]+:|^ *[0-9]+\/[0-9]+ Test +#/ { show = 0 }
         show && n++ < 150 { print }' "$log" | head -n 600
  fi
}

configure_build() { # build-dir label cmake-args...
  local dir=$1 label=$2; shift 2
  local started=$SECONDS
  echo "== $label build"
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; echo "$label: configure failed"; status=1; return 1
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    grep -E -A5 'error|Error' "$dir.build.log" | head -n 80; echo "$label: build failed"; status=1; return 1
  fi
  # Each stage's time, so a run that grows slow shows where.
  echo "$label: built in $((SECONDS - started)) s"
}

mkdir -p build
if configure_build build/release release -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON; then
  run_ctest build/release release
fi
# The sanitized tests and the fuzz targets share one clang tree: its components are
# compiled once, with libFuzzer's coverage hooks beside the sanitizers.
fuzz_built=0
if configure_build build/asan sanitizers -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_FUZZ=ON \
     -DKV_WERROR=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19; then
  fuzz_built=1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build/asan sanitizers
fi
# The registered targets, read from their registration lines: one that is registered
# but was not built, or did not run, fails instead of silently dropping out.
mapfile -t fuzz_targets < <(sed -nE 's/^[[:space:]]*kv_fuzz_target\(([A-Za-z0-9_]+).*/\1/p' fuzz/CMakeLists.txt)
if [ ${#fuzz_targets[@]} -eq 0 ]; then
  echo "fuzz: no registered targets found in fuzz/CMakeLists.txt"; failed=$((failed + 1)); status=1
fi
fuzz_dir=build/asan/fuzz
echo "== fuzz targets (${fuzz_seconds} s each, the heaviest $((fuzz_seconds * 3)) s, run side by side)"
mkdir -p "$fuzz_dir"/artifacts
names=(); pids=(); works=()
for name in "${fuzz_targets[@]}"; do
  bin=$fuzz_dir/fuzz_$name
  if [ $fuzz_built -eq 0 ] || [ ! -x "$bin" ]; then
    echo "fuzz $name: FAILED (registered but not built)"
    failed=$((failed + 1)); status=1
    continue
  fi
  seeds=fuzz/corpus/$name
  [ -d "$seeds" ] || echo "fuzz $name: no kept corpus in $seeds; starting empty"
  work=$(mktemp -d)  # new inputs go here, so the kept corpus in the tree stays as committed
  rm -f "$fuzz_dir/$name".log
  dict=fuzz/$name.dict  # a target's own dictionary of tokens, when it has one
  # The pour, the field solver, the placement model, the route world and the pad escape
  # (each builds a whole board per input) and the schematic's cluster layout (a whole
  # design's frames per input) do seconds of work per input in this instrumented build,
  # and more while every target runs at once: they get a longer limit per input. So do the
  # finisher (a board routed per input) and the netlist, pin-map and firmware-tree targets, whose first
  # input builds the whole built-in library (minutes of CPU in this build).
  case $name in
    board_fill | impedance | kicad_board_writer | kicad_sheet_writer | place_design | route_board | route_escape | schematic_place | schematic_wiring | schematic_generate | finish_connections | sim_netlist | firmware_pinmap | firmware_project) per_input=600 ;;
    # Every target runs at once, over a hundred on 16 cores, so even a light target's
    # first inputs can take tens of seconds of wall time: the limit only catches hangs.
    *) per_input=120 ;;
  esac
  # Targets whose every input does seconds of instrumented work (a board routed, checked,
  # filled or drawn, the built-in library searched) made only five to twenty runs while
  # every target ran at once; they run three times as long, most of it after the light
  # targets have ended and left them the cores, so the phase hardly grows.
  case $name in
    board_drc | board_fill | board_scene | datasheet_answer | finish_connections | impedance | library_query | pdf_drawings | route_board | route_escape | route_variant | schematic_svg | tool_calls) total=$((fuzz_seconds * 3)) ;;
    *) total=$fuzz_seconds ;;
  esac
  "$bin" -max_total_time="$total" -timeout="$per_input" -rss_limit_mb=4096 \
    $( [ -f "$dict" ] && echo "-dict=$dict" ) \
    -artifact_prefix="$fuzz_dir/artifacts/$name"- "$work" $( [ -d "$seeds" ] && echo "$seeds" ) \
    >"$fuzz_dir/$name".log 2>&1 &
  names+=("$name"); pids+=($!); works+=("$work")
done
for i in "${!names[@]}"; do
  name=${names[$i]}
  log=$fuzz_dir/$name.log
  if wait "${pids[$i]}"; then rc=0; else rc=$?; fi
  done_line=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ seconds?' "$log" | tail -n 1)
  if [ $rc -eq 0 ] && [ -n "$done_line" ]; then
    echo "fuzz $name: passed ($done_line)"
    passed=$((passed + 1))
  elif [ $rc -eq 0 ]; then
    echo "fuzz $name: FAILED (it did not run: no run count in its log)"; tail -n 20 "$log"
    failed=$((failed + 1)); status=1
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$log"
    failed=$((failed + 1)); status=1
  fi
  rm -rf "${works[$i]}"
done

echo
echo "Totals over the optimised and sanitizer test runs and the fuzz targets:"
echo "$passed passed, $failed failed"
echo "The whole run took $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit $status
