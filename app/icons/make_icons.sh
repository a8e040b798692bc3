#!/usr/bin/env bash
# Draws the program icon (a padlock, accent #22d3ee on #0a1626) at 1024
# pixels with ImageMagick (the shackle is a ring cut in half: stroked arcs
# come out closed) and scales it to the hicolor sizes. The PNGs are
# committed; run this only to change the icon.
set -euo pipefail
cd "$(dirname "$0")"

accent='#22d3ee'
ground='#0a1626'
convert -size 1024x1024 xc:none \
  -fill "$ground" -draw 'roundrectangle 32,32 991,991 200,200' \
  -fill "$accent" -draw 'circle 512,384 512,171' \
  -fill "$ground" -draw 'circle 512,384 512,247' -draw 'rectangle 280,385 744,600' \
  -fill "$accent" -draw 'rectangle 299,384 375,500' -draw 'rectangle 649,384 725,500' \
  -draw 'roundrectangle 250,468 774,858 56,56' \
  -fill "$ground" -draw 'circle 512,622 512,676' \
  -draw 'polygon 488,650 536,650 558,772 466,772' \
  -depth 8 -strip -define png:exclude-chunks=date,time quillock-1024.png

for size in 16 24 32 48 64 256; do
  convert quillock-1024.png -filter Lanczos -resize "${size}x${size}" \
    -depth 8 -strip -define png:exclude-chunks=date,time "quillock-${size}.png"
done
