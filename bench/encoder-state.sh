#!/usr/bin/env bash
# How long the AAC encoder remembers where it started (the figures in
# Platform/Audio/SplicedAacEncoding.h): six minutes of speech over noise, encoded with
# libavcodec's "aac", mono, 48 kHz, about 64 kbit/s, from its first sample, again from its
# second frame on, and again from the first sample with twice the quantiser's starting
# weight (global_quality 240 against the default 120). Each is compared with the first in
# four-frame windows: the error against the source, and the bit rate; and the share of the
# later encoding's packets that are the first one's, byte for byte.
#   bench/encoder-state.sh          as the chunks are encoded (rate control toward 64 kbit/s)
#   bench/encoder-state.sh fixed    as compositions are (one quantiser weight and our own
#                                   low-pass: AacEncoder's Coding::fixedQuality); the weight
#                                   is not varied then, and the encoding is started again at
#                                   twenty places: past its first frames, the only packet of
#                                   it that can differ from the first encoding's is its first
#                                   frame of eight short windows (SplicedAacEncoding's
#                                   settling frame), however long after the start it comes
set -euo pipefail
CODING=(-b:a 64k)
if [ "${1:-}" = fixed ]; then
  CODING=(-b:a 64k -q:a 1 -aac_coder fast -cutoff 24000 -aac_pns 0 -flags +bitexact)
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d /tmp/vt-bench-encoder-state.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# The fixture's three seconds of Korean speech looped, its level swelling and pausing, over
# pink noise that grows now and then: audio whose difficulty changes as a meeting's does.
ff -stream_loop 130 -i "$ROOT/tests/fixtures/speech-ko-16k.wav" \
   -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.05:d=380:seed=1" \
   -filter_complex "[0]aresample=48000,volume='0.3+0.6*abs(sin(t/7))*gt(sin(t/3.3),-0.6)':eval=frame[s];[1]volume='0.2+0.8*gt(sin(t/13),0.7)':eval=frame[n];[s][n]amix=inputs=2:normalize=0,atrim=0:360" \
   -ac 1 -ar 48000 -f f32le "$WORK/source.raw"
if [ "${1:-}" = fixed ]; then
  # AacEncoder's own low-pass in front of the encoder: 31 taps, 14 kHz, no delay.
  /usr/bin/python3 - "$WORK/source.raw" <<'PY'
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32)
taps, fc = 31, 14000 / 48000
k = np.arange(taps)
h = 2 * fc * np.sinc(2 * fc * (k - taps // 2)) * np.blackman(taps)
h = (h / h.sum()).astype(np.float32)
np.convolve(x, h, mode="full")[taps // 2:taps // 2 + len(x)].astype(np.float32).tofile(sys.argv[1] + ".limited")
PY
  mv "$WORK/source.raw.limited" "$WORK/encoded.raw"
else
  cp "$WORK/source.raw" "$WORK/encoded.raw"
fi
# The source from its second frame (1024 samples = 4096 bytes) on.
tail -c +4097 "$WORK/encoded.raw" > "$WORK/source-later.raw"

encode() { # input.raw name [encoder options]
  local in=$1 name=$2; shift 2
  ff -f f32le -ar 48000 -ac 1 -i "$in" -c:a aac "${CODING[@]}" "$@" "$WORK/$name.m4a"
  ff -i "$WORK/$name.m4a" -f f32le -ac 1 "$WORK/$name.raw"
  ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 "$WORK/$name.m4a" |
    tr -dc '0-9\n' > "$WORK/$name.sizes"
  ffprobe -v error -select_streams a -show_entries packet=data_hash -show_data_hash md5 -of csv=p=0 "$WORK/$name.m4a" |
    tr -d , | grep . > "$WORK/$name.hashes"
}
encode "$WORK/encoded.raw" first
encode "$WORK/source-later.raw" later
if [ "${1:-}" != fixed ]; then encode "$WORK/encoded.raw" weight240 -global_quality 240; fi

/usr/bin/python3 - "$WORK" <<'EOF'
import sys, numpy as np
work = sys.argv[1]
load = lambda n: np.fromfile(f"{work}/{n}.raw", dtype=np.float32).astype(np.float64)
src, first = load("source"), load("first")
W, rate = 4096, 48000

def windows(test, shift, start_s, end_s):
    # error against the source of `test` (its sample i is the source's i + shift) against
    # the first encoding's, per four-frame window with sound in it, in dB
    a, b = max(W, int(start_s * rate) // W * W), int(end_s * rate) // W * W
    s = src[a:b].reshape(-1, W)
    e_t = ((test[a - shift:b - shift].reshape(-1, W) - s) ** 2).sum(1)
    e_f = ((first[a:b].reshape(-1, W) - s) ** 2).sum(1)
    keep = (s ** 2).sum(1) > 1e-3
    return 10 * np.log10((e_t[keep] + 1e-12) / (e_f[keep] + 1e-12))

import os
names = [n for n in ("later", "weight240") if os.path.exists(f"{work}/{n}.sizes")]
sizes = {n: np.loadtxt(f"{work}/{n}.sizes", dtype=np.int64) for n in ["first"] + names}

def kbits(name, start_s, end_s, shift_frames=0):
    a, b = int(start_s * rate / 1024) - shift_frames, int(end_s * rate / 1024) - shift_frames
    return sizes[name][a + 1:b + 1].sum() * 8 / ((b - a) * 1024 / rate) / 1000

n = min(len(src), len(first))
print(f"The encoding from the first sample: error against the source {10 * np.log10(((first[:n] - src[:n]) ** 2).sum() / (src[:n] ** 2).sum()):.2f} dB, "
      f"{kbits('first', 0, 359):.1f} kbit/s")
print("Against the encoding from the first sample (error against the source, four-frame windows):")
labels = {"later": (1024, "started one frame (21 ms) later"),
          "weight240": (0, "started with weight 240 (default 120)")}
for name in names:
    shift, label = labels[name]
    test = load(name)
    for start, end in ((0, 60), (60, 180), (180, 360)):
        d = windows(test, shift, start, end)
        print(f"  {label:38s} {start:3d}-{end:3d} s: mean {d.mean():+.2f} dB, worst {d.max():+.2f} dB, "
              f"{100 * (d > 0.2).mean():4.1f} % of windows over +0.2 dB; "
              f"{kbits(name, start, end, shift // 1024):.1f} against {kbits('first', start, end):.1f} kbit/s")

# Packet k of the later encoding holds the audio of the first encoding's packet k + 1.
first_h = open(f"{work}/first.hashes").read().split()
later_h = open(f"{work}/later.hashes").read().split()
same = [a == b for a, b in zip(later_h, first_h[1:])]
differ = [k for k, s in enumerate(same) if not s]
print(f"Packets of the later encoding that are the first one's: {100 * sum(same) / len(same):.1f} % "
      f"({len(differ)} of {len(same)} differ, the last at frame {differ[-1] if differ else '-'})")
EOF

if [ "${1:-}" = fixed ]; then
  # The encoding started again at twenty places, each compared with the first packet for
  # packet (as ADTS frames, whose first bytes after the header give the window sequence).
  /usr/bin/python3 - "$WORK" "${CODING[@]}" <<'EOF2'
import sys, subprocess, numpy as np
work, coding = sys.argv[1], sys.argv[2:]
x = np.fromfile(f"{work}/encoded.raw", dtype=np.float32)
def packets(samples, name):
    samples.tofile(f"{work}/{name}.f32")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "f32le", "-ar", "48000", "-ac", "1",
                    "-i", f"{work}/{name}.f32", "-c:a", "aac", *coding, "-f", "adts", f"{work}/{name}.aac"], check=True)
    d, out, i = open(f"{work}/{name}.aac", "rb").read(), [], 0
    while i < len(d):
        n = ((d[i + 3] & 3) << 11) | (d[i + 4] << 3) | (d[i + 5] >> 5)
        out.append(d[i + 7:i + n]); i += n
    return out
short = lambda p: (p[2] >> 6) == 2  # the single channel element's window sequence: eight short windows
first = packets(x, "whole")
settle, rows, later = 32, [], 0
for k in range(20):
    start = (15 + 16 * k) * 48000 // 1024  # in frames
    again = packets(x[start * 1024:], f"again{k}")
    # packet j of the later encoding holds the first one's packet j + start
    apart = [j for j in range(settle, len(again) - 2) if again[j] != first[j + start]]
    shorts = [j for j in range(settle, len(again) - 2) if short(again[j])]
    s0 = shorts[0] if shorts else None
    rows.append((start, apart, s0))
    later += sum(1 for j in apart if s0 is None or j > s0)
sett = [a == [s0] or a == [] for _, a, s0 in rows]
print(f"Started again at 20 places (fixed coding), past each start's first {settle} frames:")
for start, apart, s0 in rows:
    where = f"{(s0 - 1) * 1024 / 48000:6.2f} s after" if s0 else "     none"
    print(f"  from {start * 1024 / 48000:6.1f} s: first frame of eight short windows {where}; packets apart {len(apart)}"
          + (f" (at {', '.join(f'{(j - 1) * 1024 / 48000:.2f} s' for j in apart[:4])} after the start)" if apart else ""))
print(f"  packets apart other than the first frame of eight short windows: {later}; starts whose only packet apart "
      f"is that frame or none: {sum(sett)} of {len(rows)}")
EOF2
fi
