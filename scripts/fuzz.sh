#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer) and runs each over its seed corpus in
# fuzz/corpus for SECONDS (default 20; `scripts/fuzz.sh 3600` for an hour
# each). Exits non-zero when any target crashed, hung, ran out of memory or
# made a sanitizer report; the input that did it is kept in
# BUILD/fuzz-findings/TARGET/ and the log beside it.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     QM_FUZZ_BUILD=DIR picks the build folder
#
# QM_FUZZ_WORKERS=W runs W processes per target, sharing its corpus.
# QM_FUZZ_RUNS=N stops a target after N runs in all (split among the workers)
# instead of after SECONDS, which then only bounds each target's time:
#
#   QM_FUZZ_WORKERS=12 QM_FUZZ_RUNS=10000000 scripts/fuzz.sh 14400 ics_reader
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=$(realpath -m "${QM_FUZZ_BUILD:-build/fuzz}")
jobs=${QM_FUZZ_JOBS:-2}
workers=${QM_FUZZ_WORKERS:-1}
total_runs=${QM_FUZZ_RUNS:-}

# The libraries the project needs, then clang with its fuzzer runtime.
scripts/setup.sh
runtime_ok() {
    command -v clang++ >/dev/null && ls "$(clang++ -print-runtime-dir 2>/dev/null)"/libclang_rt.fuzzer*.a >/dev/null 2>&1
}
if ! runtime_ok; then
    sudo_=""
    [ "$(id -u)" -ne 0 ] && sudo_="sudo"
    $sudo_ apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target qm_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

# Undefined behaviour stops the target with a stack, as a crash does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
printf '%-18s %10s %10s %8s  %s\n' target runs exec/s corpus result  # exec/s: of all workers
for target in "${targets[@]}"; do
    binary="$build/fuzz/fuzz_$target"
    work="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings/$target"
    log="$findings.log"
    mkdir -p "$work" "$findings"
    rm -f "$findings"/job-*.log
    rc=0
    # Leak checks after every input that keeps memory (the store's zone caches,
    # ICU's and libical's) cost up to forty times the speed: the search runs
    # without them, then every input it kept runs once more with them.
    # libFuzzer stops itself after SECONDS or its runs; the outer limit only
    # guards against a stuck process.
    limit=(-max_total_time="$seconds")
    if [ -n "$total_runs" ]; then
        limit=(-runs=$(((total_runs + workers - 1) / workers)))
    fi
    options=(-timeout=10 -rss_limit_mb=2048 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$findings/")
    if [ "$workers" -gt 1 ]; then
        # Each job writes its own log in the current folder (kept as job-N.log);
        # libFuzzer copies each into its own output when the job ends.
        (cd "$findings" && timeout --kill-after=30 $((seconds + 300)) "$binary" "${limit[@]}" "${options[@]}" \
            -jobs="$workers" -workers="$workers" "$work" "$OLDPWD/fuzz/corpus/$target" >"$log" 2>&1) || rc=$?
        for job in "$findings"/fuzz-*.log; do
            if [ -e "$job" ]; then
                mv "$job" "$findings/job-${job##*/fuzz-}"
            fi
        done
    else
        timeout --kill-after=30 $((seconds + 300)) "$binary" "${limit[@]}" "${options[@]}" \
            "$work" "fuzz/corpus/$target" >"$log" 2>&1 || rc=$?
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { if (NR) print n }')
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | awk '{ n += $1 } END { if (NR) print n }')
    if [ "$rc" -eq 0 ]; then
        timeout --kill-after=30 $((seconds + 600)) "$binary" -runs=0 -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
            -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" >>"$log" 2>&1 || rc=$?
    fi
    size=$(find "$work" -type f | wc -l)
    result=ok
    if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
        result="FAILED (exit $rc): $(grep -m1 -E 'ERROR:|runtime error:|fuzz: ' "$log" || true); see $log"
        failed=1
    fi
    printf '%-18s %10s %10s %8s  %s\n' "$target" "${runs:-?}" "${speed:-?}" "$size" "$result"
done
exit "$failed"
