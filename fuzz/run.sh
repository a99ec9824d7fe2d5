#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a set time (make fuzz).
#   fuzz/run.sh BUILD_FOLDER SECONDS
# Each target starts from its seeds (fuzz/seeds/KIND) and the inputs that once
# broke it (tests/regressions/KIND), with the words in fuzz/KIND.dict; new
# inputs go to BUILD_FOLDER/corpus/KIND, a failing one to
# BUILD_FOLDER/crashes/KIND/. Exit status 1 when any target
# crashed, leaked, ran out of memory or time.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:?seconds per target}

failed=()
for kind in picture look hostpicture upload; do
  target="$build/fuzz/fuzz_${kind}_file"
  corpus="$build/corpus/$kind"
  crashes="$build/crashes/$kind"
  mkdir -p "$corpus" "$crashes" "tests/regressions/$kind"
  dict=()
  [ -f "fuzz/$kind.dict" ] && dict=(-dict="fuzz/$kind.dict")
  echo "fuzz: $kind files for ${seconds}s ($target)"
  # Stdout and stderr of the engine are closed (-close_fd_mask=3); libFuzzer
  # and the sanitizers still report on the original stderr.
  OMP_NUM_THREADS=1 \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$crashes/" "$corpus" "fuzz/seeds/$kind" "tests/regressions/$kind"
  status=$?
  if [ $status -ne 0 ]; then
    echo "fuzz: $kind files FAILED (status $status); the input is in $crashes/"
    failed+=("$kind")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failures in: ${failed[*]} (see fuzz/README.md for turning an input into a regression file)"
  exit 1
fi
echo "fuzz: no target failed"
