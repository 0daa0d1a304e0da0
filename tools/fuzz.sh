#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on), replays their regression inputs, then fuzzes
# each for a while.
#
# 1. Replay: every file of tests/fuzz/regressions/<target>/ runs once, whole
#    (no length bound), and so does collector output nested a hundred
#    thousand levels deep (made here: too large to keep) for the targets that
#    read collector output. Any crash fails the run.
# 2. Fuzzing: from the seeds of tests/fuzz/corpus/<target>/ (and, for the
#    targets that read collector output, tests/fuzz/corpus/collector_output/:
#    what the collector prints paired, unpaired, failing, with many services),
#    with the JSON dictionary tests/fuzz/json.dict and inputs of at most
#    64 KiB: enough for every rule (the nesting bound is reached at 257
#    bytes), small enough that a mutation stays cheap under the sanitizers.
#    Inputs found along the way go to build-fuzz/corpus/<target>/, crashing
#    ones to build-fuzz/crashes/<target>/.
#
# Prints each target's executions and executions per second. Fails when a
# target crashed, or ran fewer than KESTROVE_FUZZ_MIN_RATE (default 100)
# inputs per second of its time on average: a fuzzer that hardly runs tests
# nothing.
#
# A crash found here (or by the nightly run) is fixed, and its input kept in
# tests/fuzz/regressions/<target>/ so that every later run replays it.
# Usage: tools/fuzz.sh [seconds-per-target]   (default 30; the nightly run: 600)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
min_rate=${KESTROVE_FUZZ_MIN_RATE:-100}
max_len=65536
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

# -O1 with assertions kept (no NDEBUG), so the JSON library checks itself too.
cmake -S . -B "$build" -DKESTROVE_FUZZ=ON -DKESTROVE_BUILD_APP=OFF -DKESTROVE_BUILD_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
targets=()
for source in tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

reads_collector_output=" fuzz_status_menu fuzz_page_json "
deep="$build/regressions/deep"
mkdir -p "$deep"
{ head -c 100000 /dev/zero | tr '\0' '['; head -c 100000 /dev/zero | tr '\0' ']'; } >"$deep/arrays.json"
head -c 100000 /dev/zero | sed 's/\x0/{"a":/g' >"$deep/objects.json"

# The regression inputs of one target, one file a line.
regression_inputs() {
  local target=$1
  if [ -d "tests/fuzz/regressions/$target" ]; then
    find "tests/fuzz/regressions/$target" -type f | sort
  fi
  [[ $reads_collector_output == *" $target "* ]] && find "$deep" -type f | sort
  return 0
}

# The gist of a crash log, for the summary.
crash_gist() {
  grep -E 'ERROR|check failed|SUMMARY|^    #[0-9]' "$1" | head -40 || tail -40 "$1"
}

failed=()
echo "Replaying regression inputs:"
for target in "${targets[@]}"; do
  mapfile -t inputs < <(regression_inputs "$target")
  if [ ${#inputs[@]} -eq 0 ]; then
    printf '%-20s no regression inputs\n' "$target"
    continue
  fi
  log="$build/logs/$target.replay.log"
  mkdir -p "$(dirname "$log")"
  # Files named on the command line run once each, at their full length.
  if UBSAN_OPTIONS=print_stacktrace=1 "$build/bin/$target" "${inputs[@]}" >"$log" 2>&1; then
    printf '%-20s %d regression inputs, no crash\n' "$target" "${#inputs[@]}"
  else
    printf '%-20s CRASHED on a regression input; log in %s:\n' "$target" "$log"
    crash_gist "$log"
    failed+=("$target")
  fi
done

# Fuzzes one target; its report line (and, on a crash, the log's gist) goes
# to $build/logs/<target>.result, and the status says whether it failed.
fuzz_target() {
  local target=$1
  local corpus="$build/corpus/$target" crashes="$build/crashes/$target" log="$build/logs/$target.log"
  local result="$build/logs/$target.result"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  local seeds=("tests/fuzz/corpus/$target")
  [[ $reads_collector_output == *" $target "* ]] && seeds+=("tests/fuzz/corpus/collector_output")
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
         -max_len="$max_len" -timeout=30 -dict=tests/fuzz/json.dict -artifact_prefix="$crashes/" \
         "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    {
      printf '%-20s CRASHED; input and log in %s, %s:\n' "$target" "$crashes" "$log"
      crash_gist "$log"
    } >"$result"
    return 1
  fi
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [ -z "$runs" ] || [ "$runs" -lt $((min_rate * seconds)) ]; then
    printf '%-20s ran too few inputs: %s in %s s (%s/s), fewer than %s/s; log in %s\n' \
      "$target" "${runs:-?}" "$seconds" "${rate:-?}" "$min_rate" "$log" >"$result"
    return 1
  fi
  printf '%-20s %s executions in %s s (%s/s), no crash\n' "$target" "$runs" "$seconds" "$rate" >"$result"
}

# One target per processor at a time; each runs single-threaded.
echo "Fuzzing, $seconds s per target:"
rm -f "$build"/logs/*.result
running=0
for target in "${targets[@]}"; do
  fuzz_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

for target in "${targets[@]}"; do
  if [ ! -f "$build/logs/$target.result" ]; then
    printf '%-20s did not finish; see %s\n' "$target" "$build/logs/$target.log"
    failed+=("$target")
    continue
  fi
  cat "$build/logs/$target.result"
  grep -qE ' (CRASHED; |ran too few inputs: )' "$build/logs/$target.result" && failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed (a crash, or too few inputs run) in: $(printf '%s\n' "${failed[@]}" | sort -u | xargs)"
  exit 1
fi
