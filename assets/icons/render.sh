#!/usr/bin/env bash
# Renders lumivo.svg into the PNG sizes the desktop uses and into the Windows
# icon file. Run from anywhere:  assets/icons/render.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
svg="$here/lumivo.svg"
png_dir="$here/png"
ico="$root/windows/runner/resources/app_icon.ico"
sizes=(16 22 24 32 48 64 128 256)
ico_sizes=(16 32 48 256)

im=convert
command -v magick >/dev/null 2>&1 && im=magick

render() { # size output
  local n=$1 out=$2
  if command -v rsvg-convert >/dev/null 2>&1; then
    rsvg-convert --width "$n" --height "$n" --format png "$svg" --output "$out"
  elif command -v inkscape >/dev/null 2>&1; then
    inkscape "$svg" --export-type=png --export-width="$n" --export-height="$n" \
      --export-filename="$out" >/dev/null 2>&1
  else
    # 72 dpi is 256 px for this drawing; render large and scale down.
    "$im" -background none -density $((72 * 4 * n / 256 + 72)) "$svg" \
      -resize "${n}x${n}" "PNG32:$out"
  fi
}

mkdir -p "$png_dir" "$(dirname "$ico")"
for n in "${sizes[@]}"; do
  render "$n" "$png_dir/lumivo-$n.png"
done

ico_inputs=()
for n in "${ico_sizes[@]}"; do ico_inputs+=("$png_dir/lumivo-$n.png"); done
"$im" "${ico_inputs[@]}" "$ico"

echo "rendered ${#sizes[@]} PNGs into $png_dir and $ico"
