#!/usr/bin/env bash
# Makes a seed corpus of small files for the reader fuzzer: each seed is one
# selector byte (the extension index in ReadStreamFuzzer.cpp) and a file.
set -euo pipefail
out=${1:?usage: make-corpus.sh DIR}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
seed() { # index file name
    { printf "\\x$(printf %02x "$1")"; cat "$2"; } > "$out/$3"
}
sox -n -r 8000 -c 1 -b 16 "$tmp/a.wav" synth 0.05 sine 440
sox -n -r 22050 -c 2 -b 24 "$tmp/b.wav" synth 0.05 sine 440
sox -n -r 8000 -c 1 -b 16 "$tmp/a.aiff" synth 0.05 sine 440
sox -n -r 8000 -c 2 -b 8 "$tmp/a.au" synth 0.05 sine 440
seed 0 "$tmp/a.wav" wav-mono
seed 0 "$tmp/b.wav" wav-stereo24
seed 1 "$tmp/a.aiff" aiff
seed 2 "$tmp/a.au" au
head -c 30 "$tmp/a.wav" > "$tmp/cut.wav"
seed 0 "$tmp/cut.wav" wav-cut
# MPEG-4 and MP3 seeds: drop small .m4a/.mp3 files into the corpus with
# selector bytes 4 and 5 (e.g. files saved by the program).
