#!/usr/bin/env bash
# Synthesises the two break chimes with sox:
#   break_start.wav  a soft rising fifth (C5 -> G5): "time to rest your eyes"
#   break_end.wav    a falling fifth that resolves home (G5 -> C5): "back to work"
# Each note is a bell-like tone (fundamental plus two quiet overtones) with a
# 12 ms attack and an exponential decay of about 33 dB over the note, ending in a
# short linear release; the pair is mixed with a small offset, normalised to
# -6 dBFS peak, and written as 16-bit PCM mono, 44.1 kHz.
# Run from anywhere:  assets/audio/make_sounds.sh   (needs the Debian package sox)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

rate=44100

note() { # out frequency length_seconds delay_seconds
  local out=$1 f=$2 len=$3 delay=$4
  local f2 f3
  f2=$(awk -v f="$f" 'BEGIN { printf "%.2f", f * 2 }')
  f3=$(awk -v f="$f" 'BEGIN { printf "%.2f", f * 3.01 }')
  # sox's logarithmic fade falls 100 dB over its length: let it run over three
  # note lengths (about 33 dB of decay within the note), then cut the note and
  # release it over its last 120 ms.
  local gen
  gen=$(awk -v l="$len" 'BEGIN { print l * 3 }')
  sox -n -r "$rate" -b 16 -c 3 "$tmp/partials.wav" \
    synth "$gen" sine "$f" sine "$f2" sine "$f3"
  # Mix the partials down (overtones quieter), shape the note and shift it to
  # its start time.
  sox "$tmp/partials.wav" -c 1 "$out" \
    remix 1v0.62,2v0.16,3v0.05 \
    fade l 0.012 "$gen" "$(awk -v l="$gen" 'BEGIN { print l - 0.012 }')" \
    trim 0 "$len" \
    fade t 0 "$len" 0.12 \
    pad "$delay" 0
}

chime() { # out first_frequency second_frequency
  local out=$1 a=$2 b=$3
  note "$tmp/a.wav" "$a" 0.60 0
  note "$tmp/b.wav" "$b" 0.85 0.22
  sox -m "$tmp/a.wav" "$tmp/b.wav" -b 16 "$tmp/mixed.wav"
  # Gentle low-pass for softness, a final 30 ms fade against clicks, -6 dBFS peak.
  sox "$tmp/mixed.wav" -r "$rate" -b 16 -c 1 -e signed-integer "$out" \
    lowpass 5000 fade t 0 -0 0.03 gain -n -6
}

chime "$here/break_start.wav" 523.25 783.99
chime "$here/break_end.wav" 783.99 523.25

for f in break_start.wav break_end.wav; do
  printf '%s: %s s, peak %s\n' "$f" \
    "$(soxi -D "$here/$f")" \
    "$(sox "$here/$f" -n stats 2>&1 | awk '/Pk lev dB/ { print $4 }') dBFS"
done
