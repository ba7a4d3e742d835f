#!/usr/bin/env bash
# Installs what the demo needs (scripts/setup.sh demo), builds the plugin and kivhost, and renders real footage through the plugin with the
# reference host: out/vtest_kiv.mp4 and a contact sheet out/vtest_contact.png (input | output),
# then the same footage with debris: out/vtest_debris.mp4 and out/vtest_debris_contact.png.
# DEMO_FRAMES sets how many frames of the clip to render (default 200; the clip has 795).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh" demo
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh" demo

CLIP=/usr/share/doc/opencv-doc/examples/data/vtest.avi
FRAMES="${DEMO_FRAMES:-200}"
# Offline rendering: the effect's clock follows the clip's time, not the wall clock.
export FX_DEMO_CLOCK=1
OUT="$ROOT/out"
mkdir -p "$OUT"

echo "demo: rendering $FRAMES frames of $(basename "$CLIP") at its native size" >&2
"$BUILD_DIR/host/kivhost" render "$BUILD_DIR/KivTolmanet.so" \
  --input "$CLIP" --output "$OUT/vtest_kiv.mp4" --frames "$FRAMES" \
  --set Blob_Source=Motion  # blob bursts follow the walking people; bright parts get ambient ones

# Eight frames spread over the rendered part, each as input | output, two pairs a row.
step=$(( FRAMES / 8 > 0 ? FRAMES / 8 : 1 ))
contact_sheet() {  # rendered clip, sheet
  ffmpeg -v error -y -i "$CLIP" -i "$1" -filter_complex \
    "[0:v]trim=end_frame=$FRAMES,select='not(mod(n\,$step))',${ZOOM:-}scale=384:-2,setpts=N/(10*TB)[a];\
     [1:v]select='not(mod(n\,$step))',${ZOOM:-}scale=384:-2,setpts=N/(10*TB)[b];\
     [a][b]hstack,pad=iw+8:ih+8:4:4,tile=2x4" \
    -frames:v 1 -update 1 "$2"
}
contact_sheet "$OUT/vtest_kiv.mp4" "$OUT/vtest_contact.png"

# Debris is made for keyed bodies: pieces that fly behind the body are drawn behind the picture,
# so over opaque footage most of them are hidden. A keyed copy of the walkers (see key_clip.sh).
KEYED="$OUT/vtest_keyed.mkv"
echo "demo: keying the walkers into $(basename "$KEYED")" >&2
"$ROOT/scripts/key_clip.sh" "$CLIP" "$FRAMES" "$KEYED"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The keyed walkers shedding fragments of their own picture, with the default "Mask Source"
# (the input's alpha) and blobs on the bodies. Rendered with alpha, then composited over the
# original footage, as a host shows the effect's layer over the clip it was keyed from.
echo "demo: rendering the debris clip (Material Fragment, Debris 1) from the keyed clip" >&2
mkdir -p "$WORK/debris"
"$BUILD_DIR/host/kivhost" render "$BUILD_DIR/KivTolmanet.so" \
  --input "$KEYED" --output "$WORK/debris/%04d.png" --frames "$FRAMES" \
  --set Blob_Source=Person --set Material=Fragment --set Debris=1
ffmpeg -v error -y -i "$CLIP" -framerate 10 -i "$WORK/debris/%04d.png" \
  -filter_complex "[0:v][1:v]overlay=format=auto:shortest=1,format=yuv420p" "$OUT/vtest_debris.mp4"

# The same sheet, zoomed on the band where the walkers are.
ZOOM="crop=512:288:128:64," contact_sheet "$OUT/vtest_debris.mp4" "$OUT/vtest_debris_contact.png"

echo "demo: wrote $OUT/vtest_kiv.mp4, $OUT/vtest_contact.png, $KEYED, $OUT/vtest_debris.mp4 and" \
  "$OUT/vtest_debris_contact.png" >&2
