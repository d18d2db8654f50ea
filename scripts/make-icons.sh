#!/usr/bin/env bash
# Renders the PNG sizes of the program's icon from data/icons/kelvidor.svg
# (rsvg-convert, package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" kelvidor.svg -o "kelvidor-$size.png"
done
