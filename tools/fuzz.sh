#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while, starting from its
# seed corpus tests/fuzz/corpus/<target>/ (plus deeply nested JSON made here)
# with the JSON dictionary tests/fuzz/json.dict. Inputs found along the way go to
# build-fuzz/corpus/<target>/, crashing ones to build-fuzz/crashes/<target>/.
# Prints the executions of each target; exits non-zero when one crashed.
# Usage: tools/fuzz.sh [seconds-per-target]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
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

# Seeds too large to keep in the repository: collector output nested a
# hundred thousand levels deep (arrays, and objects left open), for the
# targets that read collector output. Such input also raises libFuzzer's
# input length from its default of 4096 bytes.
deep="$build/seeds/deep"
mkdir -p "$deep"
{ head -c 100000 /dev/zero | tr '\0' '['; head -c 100000 /dev/zero | tr '\0' ']'; } >"$deep/arrays.json"
head -c 100000 /dev/zero | sed 's/\x0/{"a":/g' >"$deep/objects.json"
reads_collector_output=" fuzz_status_menu fuzz_page_json "

# Runs one target; its report line (and, on a crash, the log's gist) goes to
# $build/logs/<target>.result, and the status says whether it crashed.
fuzz_target() {
  local target=$1
  local corpus="$build/corpus/$target" crashes="$build/crashes/$target" log="$build/logs/$target.log"
  local result="$build/logs/$target.result"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  local seeds=("tests/fuzz/corpus/$target")
  [[ $reads_collector_output == *" $target "* ]] && seeds+=("$deep")
  if UBSAN_OPTIONS=print_stacktrace=1 "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
       -dict=tests/fuzz/json.dict -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf '%-20s %s executions in %s s, no crash\n' "$target" "${runs:-?}" "$seconds" >"$result"
    return 0
  fi
  {
    printf '%-20s CRASHED; input and log in %s, %s:\n' "$target" "$crashes" "$log"
    grep -E 'ERROR|check failed|SUMMARY|^    #[0-9]' "$log" | head -40 || tail -40 "$log"
  } >"$result"
  return 1
}

# One target per processor at a time; each runs single-threaded.
mkdir -p "$build/logs"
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

failed=()
for target in "${targets[@]}"; do
  if [ ! -f "$build/logs/$target.result" ]; then
    printf '%-20s did not finish; see %s\n' "$target" "$build/logs/$target.log"
    failed+=("$target")
    continue
  fi
  cat "$build/logs/$target.result"
  grep -q ' CRASHED; ' "$build/logs/$target.result" && failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found crashes in: ${failed[*]}"
  exit 1
fi
