#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the planner in a real X window, settled on
# its first spread: the demo store, and the large generated set both without
# its index (first open) and with it. Each case runs RUNS times (default 3) in
# fresh XDG folders on a private Xvfb; the median and the range are printed,
# with what the settled process holds (RSS: anonymous and file-backed).
#   bench/scripts/memory.sh [BUILD_DIR]   (a release build)
#   RUNS=5 PAGE_TURN=1 bench/scripts/memory.sh   (also the peak after turning a week)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build/release}"
app="$build/app/quillmark-app"
runs="${RUNS:-3}"
cache=/tmp/quillmark-bench
set_dir="$cache/large"
work="$(mktemp -d /tmp/qm-memory-XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -x "$app" ] || { echo "no $app: build quillmark-app in a release tree first" >&2; exit 1; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: xvfb, xdotool)" >&2; exit 1; }
done
/usr/bin/python3 -c 'from PIL import ImageGrab' || { echo "Debian's python3-pil is missing" >&2; exit 1; }

if [ ! -d "$set_dir" ]; then
  mkdir -p "$cache"
  python3 "$here/tools/gen_vdir.py" --size large --out "$cache/large.partial" >/dev/null
  mv "$cache/large.partial" "$set_dir"
fi

# A private X server on a display it picks itself.
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

kib_of() { awk -v k="$1" '$1 == k":" {print $2}' "$2"; }

# Waits until the window's pixels stay the same for 0.5 s (at most 20 s).
settle() {
  /usr/bin/python3 - "$1" <<'PY'
import subprocess, sys, time
from PIL import ImageGrab
window, last = sys.argv[1], None
for _ in range(40):
    g = dict(l.split("=", 1) for l in subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
             capture_output=True, text=True).stdout.split() if "=" in l)
    x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    now = ImageGrab.grab(bbox=(x, y, x + w, y + h)).tobytes()
    if now == last:
        break
    last = now
    time.sleep(0.5)
PY
}

# One run: prints "peak_kib rss_anon_kib rss_file_kib [peak_after_turn_kib]".
measure() {
  local home="$work/run" window
  rm -rf "$home"
  mkdir -p "$home/config/quillmark" "$home/data" "$home/cache" "$home/state" "$home/runtime"
  chmod 700 "$home/runtime"
  echo '{"welcome_seen": true, "welcome_seen_1_34": true}' >"$home/config/quillmark/defaults.json"
  [ -n "${2:-}" ] && cp -r "$2" "$home/cache/quillmark"
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
    "$app" --calendar-access granted --now 2024-06-12T10:00 "${@:3}" >"$work/app.log" 2>&1 &
  app_pid=$!
  # SDL may map and drop a probe window first: take one that still answers.
  window=""
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tail -1) || true
    if [ -n "$window" ]; then
      sleep 0.15
      xdotool getwindowgeometry "$window" >/dev/null 2>&1 && break
    fi
    sleep 0.1
  done
  settle "$window"
  sleep 0.5
  local peak anon file
  peak=$(kib_of VmHWM "/proc/$app_pid/status")
  anon=$(kib_of RssAnon "/proc/$app_pid/status")
  file=$(kib_of RssFile "/proc/$app_pid/status")
  local turned=""
  if [ -n "${PAGE_TURN:-}" ]; then
    xdotool mousemove --window "$window" 500 400 key --window "$window" Right
    sleep 0.3
    settle "$window"
    turned=$(kib_of VmHWM "/proc/$app_pid/status")
  fi
  # What the index run left in the cache is kept for the runs with it.
  if [ "$1" = keep ] && [ -d "$home/cache/quillmark" ]; then
    rm -rf "$work/index"
    cp -r "$home/cache/quillmark" "$work/index"
  fi
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "$peak $anon $file $turned"
}

# median/min/max in MiB of column $1 of the lines on stdin.
summary() {
  sort -n -k"$1","$1" | awk -v c="$1" '{v[NR] = $c / 1024} END {
    n = NR; m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "%6.1f MiB (%.1f-%.1f)", m, v[1], v[n] }'
}

report() {
  local name=$1 file=$2
  printf "%-28s peak %s   settled RSS anon %s file %s" "$name" \
    "$(summary 1 <"$file")" "$(summary 2 <"$file" | awk '{print $1, $2}')" "$(summary 3 <"$file" | awk '{print $1, $2}')"
  if [ -n "${PAGE_TURN:-}" ]; then printf "   after a week turned %s" "$(summary 4 <"$file" | awk '{print $1, $2}')"; fi
  printf "\n"
}

echo "quillmark-app peak resident memory in a 1024x768 window on Xvfb ($runs runs each, median (min-max))"
: >"$work/demo"
for _ in $(seq "$runs"); do measure - "" --demo --store "$work/demo-store" >>"$work/demo"; done
report "demo store" "$work/demo"

: >"$work/cold"
for _ in $(seq "$runs"); do measure keep "" --store "$set_dir" >>"$work/cold"; done
report "large set, no index" "$work/cold"

: >"$work/warm"
for _ in $(seq "$runs"); do measure - "$work/index" --store "$set_dir" >>"$work/warm"; done
report "large set, with its index" "$work/warm"
