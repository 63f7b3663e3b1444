#!/usr/bin/env bash
# quillmark-alarms on the large generated set (56,000 items), on a private
# session bus with python3-dbusmock's notification server:
#  - from the launch to the first alarm scheduled (with the store's index),
#  - resident memory once it sleeps (VmRSS, and the peak VmHWM),
#  - from a new file landing in the store to the alarms scheduled again,
#  - CPU ticks over 10 s of sleep.
#   bench/scripts/alarms.sh [BUILD_DIR]   (a release build; RUNS=N, default 5)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build/release}"
program="$build/app/quillmark-alarms"
runs="${RUNS:-5}"
cache=/tmp/quillmark-bench
set_dir="$cache/large"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${QM_ALARMS_BENCH_BUS:-}" ]; then
  QM_ALARMS_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
work="$(mktemp -d /tmp/qm-alarms-bench-XXXXXX)"
mock_pid=
trap '[ -n "$mock_pid" ] && kill $mock_pid 2>/dev/null; rm -rf "$work"' EXIT

if [ ! -d "$set_dir" ]; then
  mkdir -p "$cache"
  python3 "$here/tools/gen_vdir.py" --size large --out "$cache/large.partial" >/dev/null
  mv "$cache/large.partial" "$set_dir"
fi
# A copy of the store: the change below must not touch the shared one.
store="$work/store"
cp -a "$set_dir" "$store"
calendar="$(find "$store" -mindepth 1 -maxdepth 1 -type d | sort | head -n 1)"

export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
export XDG_RUNTIME_DIR="$work/run" TZ=Europe/Berlin LANG=C.UTF-8
mkdir -p "$XDG_CONFIG_HOME/quillmark" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo '{"calendars": "granted"}' >"$XDG_CONFIG_HOME/quillmark/privacy.json"
now=2024-06-12T10:00

/usr/bin/python3 -m dbusmock --session -t notification_daemon >/dev/null 2>&1 &
mock_pid=$!
sleep 1

# The index, as the planner leaves it.
"$program" --list --store "$store" --now "$now" >/dev/null

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }

printf '%-6s %12s %10s %10s %14s %20s %10s\n' run "first (ms)" "RSS MiB" "peak MiB" "change (ms)" "after: RSS/peak MiB" "idle ticks"
for i in $(seq 1 "$runs"); do
  rm -rf "$XDG_STATE_HOME"
  log="$work/timing-$i.txt"
  start=$(date +%s.%N)
  QUILLMARK_TIMING=1 "$program" --store "$store" --now "$now" 2>"$log" &
  pid=$!
  while ! grep -q 'scheduled' "$log" 2>/dev/null; do sleep 0.01; done
  first=$(awk -v s="$start" '/scheduled/ {printf "%.1f", ($6 - s) * 1000; exit}' "$log")
  sleep 2
  rss=$(kb $pid VmRSS); hwm=$(kb $pid VmHWM)
  # A new event with an alarm lands by rename, as other programs write.
  cat >"$calendar/.bench-$i.tmp" <<ICS
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//bench//EN
BEGIN:VEVENT
UID:bench-$i
DTSTART:20240612T120000Z
DTEND:20240612T130000Z
SUMMARY:Bench $i
BEGIN:VALARM
ACTION:DISPLAY
TRIGGER:-PT15M
END:VALARM
END:VEVENT
END:VCALENDAR
ICS
  passes=$(grep -c 'scheduled' "$log")
  landed=$(date +%s.%N)
  mv "$calendar/.bench-$i.tmp" "$calendar/bench-$i.ics"
  while [ "$(grep -c 'scheduled' "$log")" -le "$passes" ]; do sleep 0.01; done
  change=$(awk -v s="$landed" -v k="$passes" '/scheduled/ {n++; if (n == k + 1) {printf "%.1f", ($6 - s) * 1000; exit}}' "$log")
  sleep 1
  hwm2=$(kb $pid VmHWM); rss2=$(kb $pid VmRSS)
  before=$(ticks $pid)
  sleep 10
  idle=$(( $(ticks $pid) - before ))
  kill -TERM $pid; wait $pid || true
  printf '%-6s %12s %10.1f %10.1f %14s %20s %10s\n' "#$i" "$first" "$(echo "$rss / 1024" | bc -l)" \
    "$(echo "$hwm / 1024" | bc -l)" "$change" "$((rss2 / 1024)) / $((hwm2 / 1024))" "$idle"
done
