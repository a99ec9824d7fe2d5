#!/bin/sh
# Makes the shipped looks (looks/*.xml) with the real command: each look is
# the values below, applied to the bundled photo and saved with --save-look.
# Usage: tools/docs/make_looks.sh [BUILD_DIR]   (run from the repository root)
set -eu
build=${1:-build}
q="$build/quorvant"
photo=samples/coffee.png
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

make_look() {
    name=$1
    shift
    "$q" "$@" --save-look "looks/$name.xml" -o "$out/$name.png" "$photo" >/dev/null
    echo "looks/$name.xml"
}

# Bold black lines, few flat colours.
make_look comic --iterations 2 --set BilatSigmaV=6 --set QuantLevels=6 --set DoGSigma=2.5 \
    --set DoGBlackValue=0 --set DoGSoftness=0.3 --set WarpSharpStrength=0.004
# Soft, wide bands and faint, thin lines.
make_look watercolour --iterations 3 --set BilatSigmaH=4 --set BilatSigmaV=8 --set QuantLevels=5 \
    --set QuantMin=0.7 --set QuantRange=1 --set DoGBlackValue=0.75 --set DoGSigma=1.5 --set DoGSoftness=1.2
# Black edge lines on white, no colour.
make_look edges --iterations 1 --set QuantColorShow=false --set DoGBlackValue=0 --set DoGSigma=2.5 \
    --set DoGSoftness=0.4
