#!/bin/sh
# The screenshot of the GIMP plug-in's dialog in docs/: GIMP 2.10 under a
# virtual X server, with a GIMP folder of its own that finds the plug-in of
# BUILD, opens the sample photo and the dialog on the comic look; the dialog's
# window is taken once its preview has been drawn.
#   tools/docs/gimp_dialog_screenshot.sh [BUILD] [OUTPUT]
set -eu
build=$(cd "${1:-build}" && pwd)
output=${2:-docs/gimp-dialog.png}
source=$(cd "$(dirname "$0")/../.." && pwd)
for program in Xvfb gimp-2.10 import xwininfo; do
  command -v $program >/dev/null || { echo "gimp_dialog_screenshot: $program is not installed"; exit 1; }
done
scratch=$(mktemp -d)
mkdir -p "$scratch/config"
printf '(plug-in-path "%s/gimp-plug-ins:${gimp_plug_in_dir}/plug-ins")\n(show-tooltips no)\n' "$build" > "$scratch/config/gimprc"
display=:$(( $$ % 500 + 100 ))
Xvfb $display -screen 0 1400x1000x24 >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
gimp=""
cleanup() {
  [ -n "$gimp" ] && kill $gimp 2>/dev/null || true
  kill $xvfb 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
sleep 2
photo=$source/samples/coffee.png
DISPLAY=$display HOME=$scratch GIMP2_DIRECTORY=$scratch/config gimp-2.10 -n -d -f -s -b \
  "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$photo\" \"coffee.png\")))
          (drawable (car (gimp-image-get-active-layer image))))
     (gimp-display-new image)
     (plug-in-quorvant RUN-INTERACTIVE image drawable \"comic\"))" >"$scratch/gimp.log" 2>&1 &
gimp=$!
window=""
for _ in $(seq 60); do
  window=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quorvant".*/\1/p' | head -n 1)
  [ -n "$window" ] && break
  sleep 1
done
[ -n "$window" ] || { echo "gimp_dialog_screenshot: the dialog did not open (see GIMP's output above)"; cat "$scratch/gimp.log" | tail -20; exit 1; }
sleep 5 # the preview is drawn after the dialog shows
DISPLAY=$display import -window "$window" "$output"
echo "gimp_dialog_screenshot: wrote $output"
