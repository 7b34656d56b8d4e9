#!/usr/bin/env bash
# Always-on recording cost: records both streams of a private PulseAudio server for
# $VT_BENCH_RECORD_SECONDS (default 60) while audio plays into the microphone and the
# speakers, and reports the process's CPU time per minute of audio (both streams
# together), its peak resident memory and its memory over time; then encodes what was
# played into the two streams, as long as each stream recorded, as 48 kHz mono with the
# ffmpeg command line in the same run for comparison (the played audio, not the chunks
# decoded again: those hold only the band the chunks' encoder keeps, cheaper to encode).
# Goal: both streams together at most 3 % of one core, memory flat.
set -euo pipefail
BUILD_DIR=${1:-build-bench}
SECONDS_TO_RECORD=${VT_BENCH_RECORD_SECONDS:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$BUILD_DIR/bench/record_streams"
[ -x "$BIN" ] || { echo "recording.sh: $BIN is missing (build the benchmarks first)"; exit 1; }

WORK=$(mktemp -d /tmp/vt-bench-record.XXXXXX)
export XDG_RUNTIME_DIR="$WORK/run"
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  [ -n "${P1:-}" ] && kill "$P1" 2>/dev/null || true
  [ -n "${P2:-}" ] && kill "$P2" 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
"$ROOT/scripts/start-test-pulse" >/dev/null 2>&1

# Speech-like material: a tone sweep into the microphone, pink noise into the speakers.
PLAY=$((SECONDS_TO_RECORD + 10))
sox -n -r 48000 -c 1 "$WORK/mic.wav" synth "$PLAY" sine 200-2000 vol 0.4 2>/dev/null
sox -n -r 44100 -c 2 "$WORK/spk.wav" synth "$PLAY" pinknoise vol 0.3 2>/dev/null
paplay -d micsink "$WORK/mic.wav" & P1=$!
paplay -d spk "$WORK/spk.wav" & P2=$!

OUT=$("$BIN" "unix:$XDG_RUNTIME_DIR/pulse/native" "$SECONDS_TO_RECORD" "$WORK/data")
echo "$OUT"
CPU=$(sed -n 's/^cpu_seconds=//p' <<<"$OUT")

# What was played into each stream, as long as the stream recorded, encoded by the ffmpeg
# command line.
BUF="$WORK/data/vellumtape/buffer"
chunks=$(ls "$BUF"/mic/*.m4a "$BUF"/sys/*.m4a | wc -l)
AUDIO=0
for s in mic sys; do
  LENGTH=0
  for f in "$BUF/$s"/*.m4a; do
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    LENGTH=$(awk -v a="$LENGTH" -v d="$d" 'BEGIN { print a + d }')
  done
  AUDIO=$(awk -v a="$AUDIO" -v d="$LENGTH" 'BEGIN { print a + d }')
  PLAYED="$WORK/mic.wav"; [ "$s" = sys ] && PLAYED="$WORK/spk.wav"
  ffmpeg -v error -i "$PLAYED" -t "$LENGTH" -f wav -ac 1 -ar 48000 -c:a pcm_f32le "$WORK/$s-pcm.wav"
done
FF=$( { /usr/bin/time -f '%U %S' bash -c "
  ffmpeg -v error -y -i '$WORK/mic-pcm.wav' -c:a aac -b:a 64k '$WORK/mic-again.m4a'
  ffmpeg -v error -y -i '$WORK/sys-pcm.wav' -c:a aac -b:a 64k '$WORK/sys-again.m4a'
" ; } 2>&1 | tail -1 | awk '{ print $1 + $2 }')

awk -v cpu="$CPU" -v audio="$AUDIO" -v ff="$FF" -v secs="$SECONDS_TO_RECORD" -v n="$chunks" 'BEGIN {
  printf "chunks=%d audio_seconds_both_streams=%.1f\n", n, audio
  printf "recorder_cpu_seconds_per_minute_of_audio=%.3f\n", cpu / (audio / 60)
  printf "recorder_share_of_one_core=%.2f%% (goal: at most 3%%)\n", 100 * cpu / secs
  printf "ffmpeg_cli_cpu_seconds_per_minute_of_audio=%.3f\n", ff / (audio / 60)
}'
