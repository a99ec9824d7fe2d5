#!/bin/sh
# Where the encoders stand against the rest of a run, each goal beside its
# figure, all measured in this one run (the machine is shared: ratios hold
# where absolute times do not):
#   - a 1080p PNG command against the same command writing JPEG (goal: at
#     most 1.3x);
#   - quorvant -d over 30 1080p PNGs, pictures a second, against 15
#     one-thread processes (QUORVANT_THREADS=1) sharing the same 30 (goal: at
#     least 1x);
#   - the Python package's batch over the same 30, seconds a picture, against
#     quorvant -d (goal: at most 1.3x);
#   - a Dask worker (bench/dask_batch.py) over the same 30 against quorvant -d
#     (goal: at most 1.3x).
# The photo: ../shared/testdata/aloeL.jpg scaled to cover 1920 x 1080 and
# cropped with ImageMagick; samples/coffee.png when the shared photos are
# absent. Times are medians of five runs (three for the batches), the
# runs of the two sides interleaved.
#   usage: bench/batch_bench.sh [BUILD]   (bench/command_bench.sh runs it)
set -eu
build=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
quorvant="$build/quorvant"
work=$(mktemp -d /tmp/quorvant-batch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
command -v convert >/dev/null || { echo "batch_bench: ImageMagick's convert is missing (make deps installs it)"; exit 1; }
photo=../shared/testdata/aloeL.jpg
[ -f "$photo" ] || photo=samples/coffee.png
convert "$photo" -resize "1920x1080^" -gravity center -extent 1920x1080 "$work/photo.png"
mkdir "$work/in"
for i in $(seq -w 1 30); do cp "$work/photo.png" "$work/in/p$i.png"; done

now() { date +%s.%N; }
seconds() { start=$(now); "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; echo "$(now) - $start" | bc; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
verdict() { if [ "$(echo "$1 $2 $3" | awk '{ print ($2 == "<=" ? $1 <= $3 : $1 >= $3) }')" = 1 ]; then echo met; else echo missed; fi; }

procs() {
  for k in $(seq 0 14); do
    a=$(printf "%02d" $((2 * k + 1))); b=$(printf "%02d" $((2 * k + 2)))
    QUORVANT_THREADS=1 "$quorvant" -d "$work/procs$k" "$work/in/p$a.png" "$work/in/p$b.png" >/dev/null 2>&1 &
  done
  wait
}
python_batch() {
  QUORVANT_LIBRARY="$build/libQuorvantEngine.so" QUORVANT_PICTURES_LIBRARY="$build/libQuorvantPictures.so" \
    PYTHONPATH="$repo/python" /usr/bin/python3 -c "
import glob, quorvant, sys
if __name__ == '__main__':
    results = quorvant.batch(sorted(glob.glob('$work/in/*.png')), '$work/python', progress=False)
    sys.exit(0 if all(r.ok for r in results) else 1)"
}

: > "$work/png"; : > "$work/jpg"
for i in 1 2 3 4 5; do
  seconds "$quorvant" "$work/photo.png" -o "$work/out.png" >> "$work/png"
  seconds "$quorvant" "$work/photo.png" -o "$work/out.jpg" >> "$work/jpg"
done
png=$(median < "$work/png"); jpg=$(median < "$work/jpg"); r=$(ratio "$png" "$jpg")
echo "BENCHMARK 1920x1080 quorvant -o out.png: $png s, -o out.jpg: $jpg s, ratio $r (goal <= 1.3: $(verdict "$r" "<=" 1.3))"

: > "$work/d"; : > "$work/p"; : > "$work/py"
for i in 1 2 3; do
  seconds "$quorvant" -d "$work/batch" "$work"/in/*.png >> "$work/d"
  start=$(now); procs; echo "$(now) - $start" | bc >> "$work/p"
  if [ "${QUORVANT_BENCH_PYTHON:-1}" = 1 ]; then
    start=$(now); python_batch || { echo "failed: python batch" >&2; exit 1; }; echo "$(now) - $start" | bc >> "$work/py"
  fi
done
d=$(median < "$work/d"); p=$(median < "$work/p")
dps=$(echo "scale=1; 30 / $d" | bc); pps=$(echo "scale=1; 30 / $p" | bc)
r=$(ratio "$dps" "$pps")
echo "BENCHMARK 30 x 1920x1080 PNG: quorvant -d $dps pictures/s, 15 one-thread processes $pps pictures/s, ratio $r (goal >= 1: $(verdict "$r" ">=" 1))"
if [ -s "$work/py" ]; then
  py=$(median < "$work/py")
  per=$(echo "scale=3; $py / 30" | bc); dper=$(echo "scale=3; $d / 30" | bc); r=$(ratio "$py" "$d")
  echo "BENCHMARK 30 x 1920x1080 PNG: Python batch $per s a picture, quorvant -d $dper s a picture, ratio $r (goal <= 1.3: $(verdict "$r" "<=" 1.3))"
fi
if [ "${QUORVANT_BENCH_PYTHON:-1}" = 1 ]; then
  /usr/bin/python3 "$repo/bench/dask_batch.py" "$build" "$work/in" 3
fi
