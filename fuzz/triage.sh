#!/usr/bin/env bash
# Replays inputs one by one through a fuzz target and prints, for each, what
# it is (for pictures, the extension its first byte picks) and where it fails:
# the sanitizer's summary and the first frames outside the sanitizers.
#   fuzz/triage.sh BUILD_FOLDER picture|look FILE...
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
kind=${2:?picture or look}
shift 2
target="$build/fuzz/fuzz_${kind}_file"
extensions=("" .png .jpg .bmp .tga .ppm .pgm .pbm .pnm .tif .gif .pcx .psd .ico .cur .dds .wal .sgi .rgb .xpm
            .hdr .pic .pix .pxr .lif .mdl .dcx .cut .psp .ras .mng .jng .vtf .blp .dpx .xyz)
for file in "$@"; do
  what=""
  if [ "$kind" = picture ]; then
    first=$(od -An -tu1 -N1 "$file" | tr -d ' ')
    ext=${extensions[$(( ${first:-0} % ${#extensions[@]} ))]}
    what=" extension '${ext:-none}', $(( $(stat -c %s "$file") - 1 )) bytes"
  fi
  report=$(OMP_NUM_THREADS=1 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
           timeout 60 "$target" -rss_limit_mb=2048 -timeout=20 -close_fd_mask=3 "$file" 2>&1)
  status=$?
  summary=$(grep -m1 -E "SUMMARY:|ERROR: libFuzzer|runtime error|broke" <<<"$report" | sed 's/ (BuildId[^)]*)//g')
  frames=$(grep -E "^ +#[0-9]+ " <<<"$report" | grep -v -E "interceptor|sanitizer|libFuzzer|fuzzer::|LLVMFuzzer|libc\.so|__libc|_start|malloc|free|calloc|realloc|posix_memalign" \
           | head -3 | sed -E 's/^ +#[0-9]+ 0x[0-9a-f]+ in //; s/ \(BuildId[^)]*\)//; s/ \/work[^ ]*//' | paste -sd ';' -)
  echo "$(basename "$file"):$what: status $status: ${summary:-clean}${frames:+ | $frames}"
done
