#!/usr/bin/env bash
# Runs the tests under the sanitizers:
#   AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite (asan preset);
#   ThreadSanitizer: the store, search, month and widget tests (tsan preset),
#   where threads meet: the store's readers, the watcher, search and month
#   queries on the global queue, the widget host's updates.
# Any report fails the run.
#
#   scripts/sanitize.sh [asan|tsan]...      (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(asan tsan)
jobs=${QM_SANITIZE_JOBS:-2}

scripts/setup.sh

# Sanitizer reports end the process with an error, so a test that passes
# has none. Our own suppressions only cover libraries we do not build.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp}
# The real-window tests wait this many times longer for a sanitized program.
export QM_E2E_SLOWER=${QM_E2E_SLOWER:-5}

for part in "${parts[@]}"; do
    case "$part" in
    asan)
        start=$SECONDS
        cmake --preset asan >/dev/null
        cmake --build --preset asan -j"$jobs"
        ctest --preset asan
        echo "asan: whole suite in $((SECONDS - start)) s"
        ;;
    tsan)
        start=$SECONDS
        cmake --preset tsan >/dev/null
        cmake --build --preset tsan -j"$jobs" --target \
            qm_store_tests qm_store_interop_tests qm_store_reliability_tests qm_store_worker \
            core_tests app_tests widget_tests widgethost_tests
        ctest --preset tsan -L threads
        ctest --preset tsan -R '^(Search[A-Za-z]*|Month[A-Za-z]*)[.]'
        echo "tsan: store, search, month and widget tests in $((SECONDS - start)) s"
        ;;
    *)
        echo "sanitize.sh: unknown part '$part' (asan or tsan)" >&2
        exit 2
        ;;
    esac
done
