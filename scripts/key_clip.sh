#!/usr/bin/env bash
# Keys the moving people out of a clip with a static camera, with ffmpeg alone, for debris, which
# is made for keyed bodies: the background is the temporal median of 50 frames spread over the
# clip; a pixel is body where it differs from that background, cleaned by a median and a
# morphological close. The output (a video with alpha, e.g. FFV1 in .mkv, or a numbered PNG
# sequence) holds the first FRAMES frames with the key as alpha.
# usage: key_clip.sh CLIP FRAMES OUTPUT
set -euo pipefail
CLIP="$1" FRAMES="$2" OUTPUT="$3"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
ffmpeg -v error -y -i "$CLIP" -vf "select='not(mod(n\,16))',tmedian=radius=24" \
  -fps_mode passthrough -frames:v 1 -update 1 "$WORK/background.png"
case "$OUTPUT" in
  *.png) CODEC=() ;;
  *) CODEC=(-c:v ffv1) ;;
esac
ffmpeg -v error -y -i "$CLIP" -loop 1 -i "$WORK/background.png" -filter_complex \
  "[0:v]format=gbrp,split[picture][colour];[1:v]format=gbrp[background];\
   [picture][background]blend=all_mode=difference:shortest=1,format=gray,\
   lut=y='if(gt(val\,28)\,255\,0)',median=radius=2,dilation,dilation,dilation,erosion,erosion,erosion,\
   gblur=sigma=1[alpha];[colour][alpha]alphamerge,format=yuva420p" \
  -frames:v "$FRAMES" "${CODEC[@]}" "$OUTPUT"
