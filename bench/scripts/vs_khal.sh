#!/usr/bin/env bash
# Whole processes side by side with khal, on one generated store, in paired
# runs (ours, then khal's, then the next pair, the order swapped each time):
# today, a week and a month as text, a title search over two years, the first
# open with no cache, and the peak memory of each.
#
#   bench/scripts/vs_khal.sh [--set small|medium|large] [--runs N] [--search-runs N] [--cold-runs N]
#                            [--build DIR]
#
# DIR is a release build (cmake --preset release); the default is build/release.
# The store is generated once per set into /tmp/quillmark-bench/<set> with
# tools/gen_vdir.py (a minute for the large one) and kept there, and so is
# khal's cache of it (building it takes khal minutes on the large set; khal
# reads again what changed). khal's search takes it half a minute on the
# medium set: --search-runs (default --runs) and --cold-runs 0 leave those rows out.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
set_name=large
runs=11
cold_runs=3
search_runs=
build="$here/build/release"
while [ $# -gt 0 ]; do
    case "$1" in
    --set) set_name="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --cold-runs) cold_runs="$2"; shift 2 ;;
    --search-runs) search_runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "vs_khal.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$set_name" in small | medium | large) ;; *) echo "vs_khal.sh: --set takes small, medium or large" >&2; exit 2 ;; esac
host="$build/platform/widgethost/quillmark-widget-host"
[ -x "$host" ] || { echo "vs_khal.sh: no $host (build quillmark-widget-host in $build)" >&2; exit 1; }
command -v khal >/dev/null || { echo "vs_khal.sh: khal is not installed" >&2; exit 1; }

cache=/tmp/quillmark-bench
store="$cache/$set_name"
if [ ! -d "$store" ]; then
    mkdir -p "$cache"
    rm -rf "$store.partial"
    python3 "$here/tools/gen_vdir.py" --size "$set_name" --out "$store.partial" >/dev/null
    mv "$store.partial" "$store"
fi
items=$(find "$store" -name '*.ics' | wc -l)

work="$(mktemp -d /tmp/qm-vs-khal-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{config,data,cache,state,runtime,home}
# Both in one zone, with private folders: nothing of the user's is read or written.
export TZ=Europe/Berlin LANG=C.UTF-8 HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
cat >"$work/khal.conf" <<CONF
[calendars]
[[all]]
path = $store/*
type = discover
[locale]
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
local_timezone = Europe/Berlin
default_timezone = Europe/Berlin
[sqlite]
path = $cache/khal-$set_name.db
CONF
# The first open: khal with a cache of its own that starts empty.
sed "s|^path = $cache/khal-$set_name.db|path = $work/khal-cold.db|" "$work/khal.conf" >"$work/khal-cold.conf"

day=2025-03-05 # a Wednesday in the middle of the generated years
term=Dentist
ours=("$host" --store "$store" --now "${day}T09:00" --print)
khal_=(khal -c "$work/khal.conf")
"${ours[@]}" --calendar-access granted >/dev/null # records the decision, builds the index
"${khal_[@]}" list "$day" 1d >/dev/null 2>&1      # builds khal's cache, or brings it up to date

# Milliseconds of one run (output to /dev/null).
ms() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    local t1=$EPOCHREALTIME
    echo "$(((${t1/./} - ${t0/./}) / 10)) " # hundredths of a millisecond
}
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m/100}'; }
# Peak resident memory of one run, in MiB.
peak() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true; awk '{printf "%.0f", $1/1024}' "$work/rss"; }

# pair NAME RUNS PREPARE -- OURS... -- KHAL...: paired runs, medians and peaks.
pair() {
    local name=$1 n=$2 prepare=$3
    shift 4
    local a=() b=()
    while [ "$1" != -- ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    local ta="" tb=""
    for ((i = 0; i < n; i++)); do
        if ((i % 2 == 0)); then
            $prepare; ta+=$(ms "${a[@]}"); $prepare; tb+=$(ms "${b[@]}")
        else
            $prepare; tb+=$(ms "${b[@]}"); $prepare; ta+=$(ms "${a[@]}")
        fi
    done
    local ma mb
    ma=$(echo "$ta" | median)
    mb=$(echo "$tb" | median)
    $prepare
    local pa pb
    pa=$(peak "${a[@]}")
    $prepare
    pb=$(peak "${b[@]}")
    printf "%-34s %10s %10s %9s %10s %10s\n" "$name" "$ma" "$mb" "$(awk -v a="$ma" -v b="$mb" 'BEGIN {printf "%.1fx", b / a}')" "$pa" "$pb"
}
warm() { :; }
cold() { rm -rf "$XDG_CACHE_HOME/quillmark" "$work/khal-cold.db"; }

echo "quillmark-widget-host vs khal $(khal --version | awk '{print $NF}'): $set_name set, $items items, day $day"
echo "$(date -u +%Y-%m-%d), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores;" \
    "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians of $runs paired runs (search ${search_runs:-$runs}, no cache $cold_runs), whole processes; peak = max resident set"
printf "%-34s %10s %10s %9s %10s %10s\n" "" "ours ms" "khal ms" "khal/ours" "ours MiB" "khal MiB"
pair "today as text (khal list DAY 1d)" "$runs" warm -- "${ours[@]}" -- "${khal_[@]}" list "$day" 1d
pair "a week as text (7d)" "$runs" warm -- "${ours[@]}" --days 7 -- "${khal_[@]}" list "$day" 7d
pair "a month as text (30d)" "$runs" warm -- "${ours[@]}" --days 30 -- "${khal_[@]}" list "$day" 30d
if [ "${search_runs:-$runs}" -gt 0 ]; then
    pair "title search, two years / all" "${search_runs:-$runs}" warm -- "${ours[@]}" --search "$term" -- "${khal_[@]}" search "$term"
fi
if [ "$cold_runs" -gt 0 ]; then
    pair "today, first open with no cache" "$cold_runs" cold -- "${ours[@]}" -- khal -c "$work/khal-cold.conf" list "$day" 1d
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ours: --print [--days N | --search TEXT] (a year either side of the day); khal search looks through every event"
