#!/usr/bin/env bash
# Makes the service's raster icons from its logo, src/pelorid/assets/icon.svg:
#   apple-touch-icon.png  180 x 180, on white (iOS fills transparency with black)
#   152x152_icon.png      152 x 152, on white
#   favicon.ico           16, 32, 48, 64 and 128 pixels, 32 bits per pixel each
# The results are committed; run this again after changing the logo. Needs Debian's
# librsvg2-bin (rsvg-convert) and icoutils (icotool).
set -euo pipefail
assets="$(cd "$(dirname "$0")/../src/pelorid/assets" && pwd)"
for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "make-artwork: $tool is missing (apt-get install librsvg2-bin icoutils)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rsvg-convert -w 180 -h 180 -b white "$assets/icon.svg" -o "$assets/apple-touch-icon.png"
rsvg-convert -w 152 -h 152 -b white "$assets/icon.svg" -o "$assets/152x152_icon.png"
frames=()
for s in 16 32 48 64 128; do
  rsvg-convert -w "$s" -h "$s" "$assets/icon.svg" -o "$work/$s.png"
  frames+=("$work/$s.png")
done
icotool -c -b 32 -o "$assets/favicon.ico" "${frames[@]}"
icotool -l "$assets/favicon.ico"
