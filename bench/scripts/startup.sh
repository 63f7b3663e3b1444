#!/usr/bin/env bash
# Whole process from start to the first drawn week spread (headless screenshot)
# on the large generated set: once without the store's index (cold), then five
# times with it. QUILLMARK_TIMING shows the share of opening the store; its
# times count from the launch, the loading of the libraries included.
#   bench/scripts/startup.sh [BUILD_DIR]   (a release build)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build/release}"
app="$build/app/quillmark-app"
cache=/tmp/quillmark-bench
set_dir="$cache/large"
work="$(mktemp -d /tmp/qm-startup-XXXXXX)"
trap 'rm -rf "$work"' EXIT

if [ ! -d "$set_dir" ]; then
  mkdir -p "$cache"
  python3 "$here/tools/gen_vdir.py" --size large --out "$cache/large.partial" >/dev/null
  mv "$cache/large.partial" "$set_dir"
fi

export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_CONFIG_HOME/quillmark"
echo '{"welcome_seen": true, "welcome_seen_1_34": true}' >"$XDG_CONFIG_HOME/quillmark/defaults.json"
run() {
  local start end
  start=$(date +%s%N)
  QUILLMARK_TIMING="@$start" "$app" --store "$set_dir" --calendar-access granted --now 2024-06-12T10:00 \
    --headless --screenshot "$work/spread.png" 2>"$work/timing.txt"
  end=$(date +%s%N)
  echo "$1: $(( (end - start) / 1000000 )) ms in all; $(grep 'store opened' "$work/timing.txt" | sed 's/.*in *//')" \
    "opening the store; first spread drawn at $(grep 'first spread' "$work/timing.txt" | awk '{print $(NF-1)}') ms"
}
run "without index"
for i in 1 2 3 4 5; do run "with index #$i"; done
