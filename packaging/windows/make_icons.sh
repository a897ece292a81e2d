#!/usr/bin/env bash
# Regenerates the Windows icons from the program's SVG pictures: each size is
# rendered on its own (rsvg-convert), then packed into one .ico (ImageMagick).
# Needs librsvg2-bin and imagemagick. The .ico files are kept in the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
icons="$here/../../ui/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for pair in "app:app" "vkf_document:vkf_document"; do
    svg=${pair%%:*}
    ico=${pair##*:}
    pngs=()
    for size in 16 24 32 48 64 128 256; do
        rsvg-convert -w "$size" -h "$size" -o "$work/$svg-$size.png" "$icons/$svg.svg"
        pngs+=("PNG32:$work/$svg-$size.png")
    done
    convert "${pngs[@]}" "$here/$ico.ico"
done
