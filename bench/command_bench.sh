#!/bin/sh
# Whole-command times: quorvant on a 1080p and a 4K photo (load, abstraction
# with the default look, PNG save), against the same work through the
# engine's own file load and DevIL save (what the command did before it
# decoded and encoded pictures itself) and against G'MIC's cartoon filter on
# the same photo; then a batch of four 1080p photos against four separate
# runs, the PNG writer's settings on the command's own 4K picture, the first
# picture of a fresh process against a warm one, and the command's peak
# memory at 24 and 48 megapixels; each goal is printed beside its figure.
#
# The photos: ../shared/testdata/aloeL.jpg (1282 x 1110) scaled to cover and
# cropped to the centre with ImageMagick; samples/coffee.png when the shared
# photos are absent. Each time is the median of three runs unless said.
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
[ -x /usr/bin/time ] || { echo "command_bench: /usr/bin/time is missing (make deps installs it)"; exit 1; }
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
# "met" or "not met" for figure <= goal.
verdict() { if [ "$(echo "$1 <= $2" | bc)" -eq 1 ]; then echo met; else echo "not met"; fi; }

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

# The first picture: the engine part of a one-shot run (qvtLoadImageFromMemory
# to the callback in a fresh process: new buffers, threads not yet started),
# the median over five processes, against the median warm load wave of the
# same processes (twenty each). The goal: at most 1.5 times the warm wave.
raw="$work/photo-1920x1080.bgr"
convert "$small" -depth 8 "BGR:$raw"
wave="$build/bench/quorvant-memory-wave"
firsts=""; warms=""
for i in 1 2 3 4 5; do
  set -- $("$wave" "$library" "$raw" 1920 1080 20)
  warms="$warms $2"; firsts="$firsts $6"
done
mid() { echo "$@" | tr ' ' '\n' | sed '/^$/d' | sort -n | sed -n 3p; }
first=$(mid $firsts); warm=$(mid $warms)
ratio=$(echo "scale=2; $first / $warm" | bc)
echo "BENCHMARK 1920x1080 first picture of a fresh process (engine part): $first ms, warm load wave $warm ms:" \
  "$ratio x, goal <= 1.5 x, $(verdict "$ratio" 1.5)"

# Peak memory of one command per picture, in bytes a pixel (resident set,
# the whole process), at 24 and 48 megapixels. The goal: at most 75.
for geometry in 6000x4000 8000x6000; do
  input="$work/photo-$geometry.jpg"
  convert "$photo" -resize "$geometry^" -gravity center -extent "$geometry" -quality 92 "$input"
  kb=$(/usr/bin/time -f %M "$quorvant" "$input" -o "$work/m-$geometry.png" 2>&1 >/dev/null | tail -1)
  pixels=$(echo "$geometry" | tr x '*' | bc)
  perpixel=$(echo "scale=1; $kb * 1024 / $pixels" | bc)
  echo "BENCHMARK $geometry peak memory of quorvant -o out.png: $kb kB, $perpixel bytes a pixel," \
    "goal <= 75, $(verdict "$perpixel" 75)"
done
sh "$repo/bench/batch_bench.sh" "$build"
