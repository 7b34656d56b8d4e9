#!/usr/bin/python3
"""Converts the Silero VAD ONNX weights (16 kHz, opset 15) into the ggml layout that
whisper.cpp's speech detector reads: a header with the network's dimensions, then one
record per tensor (dims, name, type, data), convolution kernels and the STFT basis as
float16, everything else as float32. Deterministic: the same input gives the same bytes.

Usage: convert-silero-vad.py INPUT.onnx OUTPUT.ggml   (run with /usr/bin/python3)
"""
import struct
import sys

import numpy as np
import onnx
from onnx import numpy_helper

GGML_MAGIC = 0x67676D6C
# The Silero VAD release these weights come from (recorded in the header).
VERSION = (5, 1, 2)
WINDOW = 512
CONTEXT = 64
ENCODER = [(129, 128), (128, 64), (64, 64), (64, 128)]
KERNEL = 3
LSTM_SIZE = 128


def main(src, dst):
    graph = onnx.load(src).graph
    weights = {t.name: numpy_helper.to_array(t) for t in graph.initializer}

    def take(name):
        if name not in weights:
            sys.exit(f"convert-silero-vad: tensor {name} missing from {src}")
        return weights[name]

    # (file name, array, float16?) in the order whisper.cpp's loader expects none in
    # particular; this order keeps the file stable.
    records = []
    for i, (cin, cout) in enumerate(ENCODER):
        w = take(f"model.encoder.{i}.reparam_conv.weight")
        b = take(f"model.encoder.{i}.reparam_conv.bias")
        if w.shape != (cout, cin, KERNEL) or b.shape != (cout,):
            sys.exit(f"convert-silero-vad: encoder {i} has shape {w.shape}")
        records.append((f"_model.encoder.{i}.reparam_conv.weight", w, True))
        records.append((f"_model.encoder.{i}.reparam_conv.bias", b, False))
    for part in ("weight_ih", "weight_hh", "bias_ih", "bias_hh"):
        records.append((f"_model.decoder.rnn.{part}", take(f"model.decoder.rnn.{part}"), False))
    records.append(("_model.decoder.decoder.2.weight", take("model.decoder.decoder.2.weight"), True))
    records.append(("_model.decoder.decoder.2.bias", take("model.decoder.decoder.2.bias"), False))
    basis = take("model.stft.forward_basis_buffer")
    if basis.shape != (258, 1, 256):
        sys.exit(f"convert-silero-vad: STFT basis has shape {basis.shape}")

    with open(dst, "wb") as out:
        put = lambda *v: out.write(struct.pack("<" + "i" * len(v), *v))
        put(GGML_MAGIC)
        kind = b"silero-16k"
        put(len(kind))
        out.write(kind)
        put(*VERSION)
        put(WINDOW, CONTEXT)
        put(len(ENCODER))
        for cin, cout in ENCODER:
            put(cin, cout, KERNEL)
        put(LSTM_SIZE, LSTM_SIZE)  # LSTM input and hidden size
        put(LSTM_SIZE, 1)          # final convolution in and out

        def write(name, array, half, dims):
            data = np.ascontiguousarray(array, dtype=np.float16 if half else np.float32)
            put(len(dims), len(name.encode()), 1 if half else 0)
            put(*dims)
            out.write(name.encode())
            out.write(data.astype(data.dtype.newbyteorder("<")).tobytes())

        for name, array, half in records:
            squeezed = np.squeeze(array)
            # ggml lists dimensions innermost first.
            write(name, squeezed, half, list(reversed(squeezed.shape)))
        write("_model.stft.forward_basis_buffer", basis, True, [basis.shape[2], basis.shape[1], basis.shape[0]])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
