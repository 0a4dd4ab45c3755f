#!/usr/bin/python3
"""Debian's canmatrix decoding the frames of bench/can/bench_dbc.cpp.

Usage: peer_canmatrix.py DBC FRAMES [SECONDS]
FRAMES has one frame a line: "<id hex> <extended 0|1> <data hex>". Decodes them round robin
(message lookup by identifier and decode, as a monitor does per frame) for at least SECONDS
(default 2) of its CPU time and prints "<frames per CPU second> <signals decoded per frame>"; CPU
time, as the benchmark's own rate, so that other work on the machine does not tip the comparison.
"""
import logging
import sys
import time

logging.disable(logging.CRITICAL)
import canmatrix  # noqa: E402
import canmatrix.formats  # noqa: E402


def main():
    db = canmatrix.formats.loadp_flat(sys.argv[1])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    frames = []
    with open(sys.argv[2]) as f:
        for line in f:
            ident, ext, data = line.split()
            frames.append((canmatrix.ArbitrationId(int(ident, 16), extended=ext == "1"), bytearray.fromhex(data)))
    done = 0
    signals = 0
    start = time.process_time()
    while True:
        for arb, data in frames:
            signals += len(db.frame_by_id(arb).decode(data))
        done += len(frames)
        elapsed = time.process_time() - start
        if elapsed >= seconds:
            break
    print("%.1f %.2f" % (done / elapsed, signals / done))


main()
