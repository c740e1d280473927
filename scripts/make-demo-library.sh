#!/usr/bin/env bash
# Makes a few tagged demo references so a fresh machine has something to
# compare against: a pink-noise bed at about -14 LUFS, a synthesized 120 BPM
# drum loop, a 20 Hz - 20 kHz sweep and a 1 kHz tone, with covers drawn from
# their own spectrograms. Does nothing when the folder already holds audio.
#
#   scripts/make-demo-library.sh [LIBRARY_DIR]   (default ~/Music/Calyra References)
#
# Needs sox, flac (metaflac) and cjpeg (scripts/deps/service.list).
set -euo pipefail

library=${1:-"$HOME/Music/Calyra References"}
if [ -d "$library" ] && find "$library" -type f \( -iname '*.wav' -o -iname '*.flac' \
    -o -iname '*.aif' -o -iname '*.aiff' -o -iname '*.ogg' -o -iname '*.mp3' \) | grep -q .; then
  echo "Library $library already holds audio; leaving it as it is."
  exit 0
fi
for tool in sox metaflac cjpeg; do
  command -v "$tool" >/dev/null || { echo "make-demo-library: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$library"
artist="Calyra Demo"
album="Calyra Demo References"
rate=44100

# Cover art: the track's own spectrogram, 300 x 300.
spectrogram() { sox "$1" -n remix - spectrogram -x 300 -y 300 -r -o "$2"; }

# A FLAC with Vorbis comments and its spectrogram as the embedded front cover.
finish_flac() { # wav title file
  local wav=$1 title=$2 out=$3
  sox "$wav" "$out"
  spectrogram "$wav" "$work/cover.png"
  metaflac --remove-all-tags --set-tag="TITLE=$title" --set-tag="ARTIST=$artist" \
    --set-tag="ALBUM=$album" --import-picture-from="3|image/png|||$work/cover.png" "$out"
}

# Sets a file's RMS level (both channels) to the given dBFS.
set_rms() { # in out target_db
  local rms
  rms=$(sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
  sox "$1" "$2" gain "$(awk -v t="$3" -v r="$rms" 'BEGIN {printf "%.2f", t - r}')"
}

echo "Making demo references in $library"

# Pink noise, 60 s. For pink noise in stereo, K-weighting and the sum of the
# two channels put the integrated loudness about 3.7 dB above the per-channel
# RMS, so -17.7 dBFS RMS lands near -14 LUFS.
sox -n -r $rate -c 2 -b 24 "$work/pink-raw.wav" synth 60 pinknoise fade q 0.05 60 0.05
set_rms "$work/pink-raw.wav" "$work/pink.wav" -17.7
finish_flac "$work/pink.wav" "Pink Noise Bed -14 LUFS" "$library/Calyra Demo - Pink Noise Bed.flac"

# Drum loop at 120 BPM: one bar of kick, snare and closed hat, eight times.
beat=0.5
sox -n -r $rate -c 1 "$work/kick.wav" synth 0.30 sine 160:45 fade q 0.002 0.30 0.25 gain -2
sox -n -r $rate -c 1 "$work/snare-noise.wav" synth 0.20 noise gain -8 lowpass 6000 highpass 180 \
  fade q 0.001 0.20 0.18
sox -n -r $rate -c 1 "$work/snare-body.wav" synth 0.12 sine 190 fade q 0.001 0.12 0.1 gain -10
sox -m "$work/snare-noise.wav" "$work/snare-body.wav" "$work/snare.wav"
sox -n -r $rate -c 1 "$work/hat.wav" synth 0.05 noise gain -14 highpass 7000 fade q 0.001 0.05 0.045
# One bar of silence sets the mix's length.
sox -n -r $rate -c 1 "$work/silence.wav" trim 0 "$(awk -v b=$beat 'BEGIN {print 4 * b}')"
hits=("$work/silence.wav")
place() { # sample start_seconds
  local out="$work/hit-${#hits[@]}.wav"
  sox "$1" "$out" pad "$2" 2>/dev/null
  hits+=("$out")
}
for step in 0 1 2 3 4 5 6 7; do
  place "$work/hat.wav" "$(awk -v s=$step -v b=$beat 'BEGIN {print s * b / 2}')"
done
place "$work/kick.wav" 0
place "$work/kick.wav" "$(awk -v b=$beat 'BEGIN {print 2 * b}')"
place "$work/kick.wav" "$(awk -v b=$beat 'BEGIN {print 2.5 * b}')"
place "$work/snare.wav" "$beat"
place "$work/snare.wav" "$(awk -v b=$beat 'BEGIN {print 3 * b}')"
sox -m "${hits[@]}" "$work/bar.wav"
sox "$work/bar.wav" -c 2 "$work/loop-raw.wav" repeat 7 norm -1
finish_flac "$work/loop-raw.wav" "Drum Loop 120 BPM" "$library/Calyra Demo - Drum Loop 120 BPM.flac"

# Logarithmic sine sweep, 20 Hz to 20 kHz over 20 s, 24-bit 48 kHz WAV. It is
# untagged: the file name gives title and artist, and cover.jpg beside it the
# cover.
mkdir -p "$library/Sweep"
sox -n -r 48000 -c 2 -b 24 "$library/Sweep/Calyra Demo - Sweep 20 Hz to 20 kHz.wav" \
  synth 20 sine 20:20000 gain -6 fade q 0.01 20 0.01
awk 'BEGIN {
  n = 300; print "P3"; print n, n; print 255
  for (y = 0; y < n; y++) for (x = 0; x < n; x++) {
    d = (x - y * 0.8) / n; glow = (d < 0 ? -d : d) < 0.02 ? 200 : 0
    printf "%d %d %d\n", 33 + glow, 29 + x * 0.5 + glow / 2, 24 + y * 0.6
  }
}' > "$work/sweep.ppm"
cjpeg -quality 90 "$work/sweep.ppm" > "$library/Sweep/cover.jpg"

# 1 kHz reference tone at -18 dBFS, 10 s, Ogg Vorbis, with its spectrogram as
# cover.png beside it.
mkdir -p "$library/Tone"
sox -n -r $rate -c 2 --comment "TITLE=Reference Tone 1 kHz -18 dBFS" --comment "ARTIST=$artist" \
  --comment "ALBUM=$album" "$library/Tone/Calyra Demo - Reference Tone.ogg" synth 10 sine 1000 gain -21
spectrogram "$library/Tone/Calyra Demo - Reference Tone.ogg" "$library/Tone/cover.png"

echo "Demo library ready: $(find "$library" -type f | wc -l) files."
