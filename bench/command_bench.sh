#!/bin/sh
# Whole-command times: quorvant on a 1080p and a 4K photo (load, abstraction
# with the default look, PNG save), against the same work through the
# engine's own file load and DevIL save (what the command did before it
# decoded and encoded pictures itself) and against G'MIC's cartoon filter on
# the same photo; then a batch of four 1080p photos against four separate
# runs, and the PNG writer's settings on the command's own 4K picture.
#
# The photos: ../shared/testdata/aloeL.jpg (1282 x 1110) scaled to cover and
# cropped to the centre with ImageMagick; samples/coffee.png when the shared
# photos are absent. Each time is the median of three runs.
#   usage: bench/command_bench.sh [BUILD]   (make bench runs it)
set -eu
build=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
quorvant="$build/quorvant"
host="$build/tests/quorvant-engine-host"
library="$build/libQuorvantEngine.so"
work=$(mktemp -d /tmp/quorvant-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

command -v convert >/dev/null || { echo "command_bench: ImageMagick's convert is missing (make deps installs it)"; exit 1; }
photo=../shared/testdata/aloeL.jpg
[ -f "$photo" ] || photo=samples/coffee.png

# Seconds of the median of three runs of the command line given.
median() {
  for i in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
  done | sort -n | sed -n 2p
}
size() { stat -c %s "$1"; }

echo "BENCHMARK command: photo $photo, $(nproc) cores"
for geometry in 1920x1080 3840x2160; do
  input="$work/photo-$geometry.png"
  convert "$photo" -resize "$geometry^" -gravity center -extent "$geometry" "$input"
  t=$(median "$quorvant" "$input" -o "$work/q-$geometry.png")
  echo "BENCHMARK $geometry quorvant -o out.png: $t s, $(size "$work/q-$geometry.png") bytes"
  t=$(median "$quorvant" "$input" -o "$work/q-$geometry.jpg")
  echo "BENCHMARK $geometry quorvant -o out.jpg: $t s, $(size "$work/q-$geometry.jpg") bytes"
  if [ -x "$host" ]; then
    t=$(median "$host" "$library" load "$input" saveimage "$work/e-$geometry.png")
    echo "BENCHMARK $geometry engine file load + DevIL PNG save (the command before): $t s, $(size "$work/e-$geometry.png") bytes"
  fi
  if command -v gmic >/dev/null; then
    t=$(median gmic -input "$input" -cartoon 3,200,20,0.25,1.5,8 -output "$work/g-$geometry.png")
    echo "BENCHMARK $geometry gmic cartoon (its defaults): $t s, $(size "$work/g-$geometry.png") bytes"
  else
    echo "BENCHMARK $geometry gmic: not installed (make deps installs it)"
  fi
done

# A batch overlaps reading, the engine and writing.
small="$work/photo-1920x1080.png"
for i in 1 2 3 4; do cp "$small" "$work/batch$i.png"; done
t=$(median "$quorvant" -d "$work/batch-out" "$work/batch1.png" "$work/batch2.png" "$work/batch3.png" "$work/batch4.png")
echo "BENCHMARK batch of 4 x 1920x1080 (-d): $t s"
single=$(median "$quorvant" "$small" -o "$work/single.png")
echo "BENCHMARK 4 separate runs of 1920x1080: $(echo "4 * $single" | bc) s"

# The PNG writer's settings on the command's own 4K picture.
QUORVANT_BENCH_PICTURE="$work/q-3840x2160.png" "$build/bench/quorvant-bench" --benchmark_filter='Png'
