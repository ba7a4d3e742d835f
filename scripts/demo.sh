#!/usr/bin/env bash
# Installs what is missing, builds, and renders real footage through the plugin with the
# reference host: out/vtest_kiv.mp4 and a contact sheet out/vtest_contact.png (input | output).
# DEMO_FRAMES sets how many frames of the clip to render (default 200; the clip has 795).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"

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
ffmpeg -v error -y -i "$CLIP" -i "$OUT/vtest_kiv.mp4" -filter_complex \
  "[0:v]trim=end_frame=$FRAMES,select='not(mod(n\,$step))',scale=384:-2,setpts=N/(10*TB)[a];\
   [1:v]select='not(mod(n\,$step))',scale=384:-2,setpts=N/(10*TB)[b];\
   [a][b]hstack,pad=iw+8:ih+8:4:4,tile=2x4" \
  -frames:v 1 -update 1 "$OUT/vtest_contact.png"

echo "demo: wrote $OUT/vtest_kiv.mp4 and $OUT/vtest_contact.png" >&2
