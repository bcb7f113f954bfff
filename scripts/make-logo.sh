#!/bin/sh
# Draws the program's 64x64 logo, src/ntrip-logo.png: an antenna sending
# signal arcs above the letters KVT. Needs ImageMagick's convert.
# Drawn with filled shapes at four times the size, then scaled down, which
# gives smooth edges (wide stroked arcs render badly in ImageMagick 6).
set -eu
out="$(dirname "$0")/../src/ntrip-logo.png"
bg='#1d4f7a'
convert -size 256x256 xc:'#6f9cc4' \
  -fill "$bg" -draw 'rectangle 8,8 247,247' \
  -fill '#f4b400' -draw 'circle 128,84 128,12' \
  -fill "$bg" -draw 'circle 128,84 128,26' \
  -fill '#f4b400' -draw 'circle 128,84 128,40' \
  -fill "$bg" -draw 'circle 128,84 128,54' \
  -draw 'polygon 128,84 226,15 248,15 248,248 8,248 8,15 30,15' \
  -fill white -draw 'circle 128,84 128,68' \
  -draw 'rectangle 122,90 134,168' \
  -draw 'polygon 92,178 164,178 128,146' \
  -font DejaVu-Sans-Bold -pointsize 58 -gravity south -annotate +0+6 'KVT' \
  -resize 64x64 -strip -define png:exclude-chunks=date,time \
  "PNG24:$out"
