#!/usr/bin/env bash
# Regenerates the PNG renditions of the program's SVG pictures, for a Qt without
# its SVG plugins (the Qt for Windows of the cross-build). Needs librsvg2-bin.
# The PNG files are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
for svg in [0-9][0-9]-*.svg; do
    rsvg-convert -w 48 -h 48 -o "png/${svg%.svg}.png" "$svg"
done
rsvg-convert -w 256 -h 256 -o png/app.png app.svg
rsvg-convert -w 592 -h 256 -o png/emblem.png emblem.svg
