#!/usr/bin/env bash
# Whole-process comparison on the large generated set: khal listing a week
# (cache built from nothing, then warm) beside our store benchmarks.
#   bench/scripts/store_vs_khal.sh [BUILD_DIR]   (a release build with QM_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build/release}"
bench="$build/bench/platform/store/qm_store_bench"
cache=/tmp/quillmark-bench
set_dir="$cache/large"
work="$(mktemp -d /tmp/qm-khal-XXXXXX)"
trap 'rm -rf "$work"' EXIT

if [ ! -d "$set_dir" ]; then
  mkdir -p "$cache"
  python3 "$here/tools/gen_vdir.py" --size large --out "$cache/large.partial" >/dev/null
  mv "$cache/large.partial" "$set_dir"
fi

cat >"$work/khal.conf" <<CONF
[calendars]
[[all]]
path = $set_dir/*
type = discover
[locale]
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
[sqlite]
path = $work/khal.db
CONF

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
monday=$(date -d "last monday" +%Y-%m-%d)

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "khal list a week, cache built from nothing: $(HOME=$work seconds khal -c "$work/khal.conf" list "$monday" 7d) s"
echo "khal list a week, warm cache:               $(HOME=$work seconds khal -c "$work/khal.conf" list "$monday" 7d) s"
/usr/bin/time -f "qm_store_bench (cold open + queries): %e s wall, %M KiB max RSS" \
  "$bench" --benchmark_filter='BM_ColdOpen|BM_SevenDayQuery|BM_DayQuery|BM_SearchWalk|BM_OverdueReminders'
"$bench" --benchmark_filter='BM_ReopenWithIndex|BM_FirstWeekAfterReopen|BM_ChangeSeen'
