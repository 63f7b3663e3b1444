#!/bin/sh
# Builds the visual format fuzzer with clang (libFuzzer, ASan, UBSan) and runs
# it for the given number of seconds (default 60) on a seed corpus of valid
# formats. Crashing inputs land in the work directory; keep each as a case in
# the regression table of VisualFormatFuzzTests.cpp.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../../.." && pwd)
seconds=${1:-60}
work=${QM_FUZZ_DIR:-/tmp/qm-visual-format-fuzz}
mkdir -p "$work/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root" \
  "$here/VisualFormatFuzzer.cpp" "$root/platform/ui/layout/VisualFormat.cpp" "$root/platform/ui/layout/Solver.cpp" \
  -o "$work/visual-format-fuzzer"
i=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  i=$((i + 1))
  printf '\000%s' "$line" > "$work/corpus/seed$i"
done < "$here/corpus.txt"
cd "$work"
./visual-format-fuzzer -max_total_time="$seconds" -max_len=256 corpus
