#!/bin/sh
# Runs every benchmark and prints one table. Benchmarks, not tests: nothing
# here passes or fails on time.
#
#   bench/run.sh [--build DIR] [--runs N] [--idle-seconds S] [--scale-sizes 100,1000,10000]
#                [--wait-load L] [--markdown] [--keep DIR] [--compare-app APP]
#
#   --build         the build folder with the app and refresh_bench (default build-bench)
#   --runs          runs per measurement, medians reported (default 7)
#   --idle-seconds  the idle period (default 60; the table scales it to 5 minutes)
#   --wait-load     first wait (up to an hour) until the 1-minute load is below L
#   --markdown      print the table as Markdown
#   --keep          keep the raw JSON results in DIR
#   --compare-app   another build's app, measured interleaved with this one's
#                   when the setup window is opened and closed
#
# Needs the Debian packages of `tools/install-deps.sh bench` (syncthingtray is the
# peer tray app) and `npm ci` for the page benchmark.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
runs=7
idle=60
sizes=100,1000,10000
wait_load=""
format=""
keep=""
compare=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --idle-seconds) idle=$2; shift 2 ;;
    --scale-sizes) sizes=$2; shift 2 ;;
    --wait-load) wait_load=$2; shift 2 ;;
    --markdown) format=--markdown; shift ;;
    --keep) keep=$2; shift 2 ;;
    --compare-app) compare=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

py=/usr/bin/python3  # the system Python, which has the GObject bindings
out=$(mktemp -d "${TMPDIR:-/tmp}/kestrove-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT INT TERM

if [ ! -x "$build/bin/kestrove" ] || [ ! -x "$build/bin/refresh_bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" -j"$(nproc)" --target kestrove kestrove-setup-window kestrove-demo-collector refresh_bench minimal_tray >&2
collector="$build/bin/kestrove-collector"

load1() { cut -d' ' -f1 /proc/loadavg; }
if [ -n "$wait_load" ]; then
  waited=0
  while awk -v a="$(load1)" -v b="$wait_load" 'BEGIN { exit !(a >= b) }' && [ $waited -lt 3600 ]; do
    echo "load $(load1), waiting for < $wait_load" >&2
    sleep 30; waited=$((waited + 30))
  done
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
failed=0  # a part that fails is reported, the others still run

echo "[1/4] refresh and bridge (C++)" >&2
"$py" "$here/large_status.py" "$out/status-10000.json" 10000
"$build/bin/refresh_bench" --collector "$collector" --runs $((runs * 6)) \
  --large-status "$out/status-10000.json" > "$out/refresh.json"

echo "[2/4] start-up, memory, idle, many services (the real app)" >&2
"$root/tests/e2e/run-session.sh" "$py" "$here/desktop_bench.py" --app "$build/bin/kestrove" \
  --collector "$collector" --minimal-tray "$build/bin/minimal_tray" --out "$out/desktop.json" \
  --runs "$runs" --idle-seconds "$idle" ${compare:+--compare-app "$compare"} \
  --scale-sizes "$sizes" 2>"$out/desktop.log" || { cat "$out/desktop.log" >&2; failed=1; }

echo "[3/4] WebKit script bridge" >&2
mkdir -p "$out/demo"
printf '{"serverUrl":"https://x.example","token":"t"}' | KESTROVE_DEMO_STATE="$out/demo" "$collector" pair-check >/dev/null
KESTROVE_DEMO_STATE="$out/demo" "$collector" status --json > "$out/demo-status.json"
"$root/tests/e2e/run-session.sh" "$py" "$here/webkit_bridge.py" --out "$out/webkit.json" \
  --answer "$out/demo-status.json" >"$out/webkit.log" 2>&1 || { cat "$out/webkit.log" >&2; failed=1; }

echo "[4/4] page render in Chromium" >&2
(cd "$root" && node "$here/page_render.js" "$out/status-10000.json" "$out/page.json" "$runs") >/dev/null 2>"$out/page.log" \
  || { cat "$out/page.log" >&2; failed=1; }

"$py" - "$out/machine.json" "$load_before" <<'PY'
import json, os, platform, sys, time
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
mem = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
load = open("/proc/loadavg").read().split()[:3]
json.dump({
    "date": time.strftime("%Y-%m-%d %H:%M %Z"),
    "machine": f"{os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {cpu}, {mem / 1048576:.1f} GiB",
    "system": f"{platform.system()} {platform.release()}",
    "load average (1/5/15 min)": f"before {sys.argv[2]}; after {' '.join(load)}",
}, open(sys.argv[1], "w"))
PY
"$py" "$here/report.py" "$out" $format
if [ -n "$keep" ]; then mkdir -p "$keep" && cp "$out"/*.json "$out"/*.log "$keep"/; fi
exit $failed
