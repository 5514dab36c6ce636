#!/usr/bin/env bash
# Bakes the PNG resources from the SVG drawings in this folder. Run by hand
# after changing a drawing, then commit the PNG files: the build embeds the
# committed files and never bakes. Needs librsvg2-bin (rsvg-convert) and
# imagemagick (convert-im6.q16) for the 16-bit files.
set -euo pipefail
art=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$art/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# render SOURCE WIDTH HEIGHT OUTPUT [SED-SCRIPT]: an 8-bit RGBA PNG.
render() {
  local source=$1 width=$2 height=$3 output=$4 edits=${5:-}
  local drawing="$work/$(basename "$output" .png).svg"
  sed -e "$edits" "$art/$source" >"$drawing"
  rsvg-convert -w "$width" -h "$height" -f png -o "$output" "$drawing"
}

# render16 ...: the same at 16 bits per channel, without date texts.
render16() {
  local output=$4
  render "$1" "$2" "$3" "$work/8bit.png" "${5:-}"
  convert-im6.q16 "$work/8bit.png" -strip "PNG64:$output"
}

render16 trayIcon.svg 64 64 "$out/colourIcon64.png"
render16 trayIcon.svg 256 256 "$out/colourIcon256.png"
render16 trayIcon.svg 64 64 "$out/templateIcon64.png" 's/id="ground" \(.*\) fill="#f04a24"/id="ground" \1 fill="none"/'

green=25a55f;  overGreen=48c07d;  greenRim=b4ecce
magenta=c8288f; overMagenta=dc4aa9; magentaRim=f6bde2
render listenButton.svg 202 202 "$out/buttonGreen.png"
render listenButton.svg 202 202 "$out/buttonMagenta.png" "s/#$green/#$magenta/g"
render listenButton.svg 202 202 "$out/buttonOverGreen.png" \
  "s/fill=\"#$green\"/fill=\"#$overGreen\"/; s/stroke=\"#$green\"/stroke=\"#$greenRim\"/"
render listenButton.svg 202 202 "$out/buttonOverMagenta.png" \
  "s/fill=\"#$green\"/fill=\"#$overMagenta\"/; s/stroke=\"#$green\"/stroke=\"#$magentaRim\"/"

render logo.svg 75 162 "$out/logo.png"
