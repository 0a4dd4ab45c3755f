#!/usr/bin/python3
"""python-can's writers and readers on the frames of bench/trace/bench_formats.cpp.

  peer_python_can.py write FORMAT [FILE]   writes the million frames with python-can's writer
  peer_python_can.py read FORMAT [FILE]    reads FILE (default: the file the benchmark wrote)

Prints the frames per second of the work itself (after the import). Time the whole process with
/usr/bin/time -v for the side-by-side figure with the benchmark.
"""
import os
import sys
import tempfile
import time

import can

COUNT = 1000000
READERS = {"log": can.CanutilsLogReader, "asc": can.ASCReader, "trc": can.TRCReader, "blf": can.BLFReader}
WRITERS = {"log": can.CanutilsLogWriter, "asc": can.ASCWriter, "trc": can.TRCWriter, "blf": can.BLFWriter}


def frames():
    """The benchmark's frames (tests/trace/support/Trace_test_util.h, SampleFrames without error
    and remote frames)."""
    t = 1700000000123456000
    for i in range(COUNT):
        t += 137000 + (i % 7) * 1000
        dlc = i % 9
        data = bytes((i * 31 + k * 17) & 0xFF for k in range(dlc))
        kind = i % 6
        ext, tx = False, False
        if kind == 0:
            arb = i % 0x800
        elif kind == 1:
            arb, ext = (0x18FF0000 + i) & 0x1FFFFFFF, True
        elif kind == 2:
            arb, tx = 0x7FF, True
        elif kind == 3:
            arb = 0x123
        elif kind == 4:
            arb, ext, tx = 0x1ABCDEF, True, True
        else:
            arb = 0x555
        yield can.Message(timestamp=t / 1e9, arbitration_id=arb, is_extended_id=ext, is_rx=not tx,
                          dlc=dlc, data=data, channel=i % 3)


def main():
    what, fmt = sys.argv[1], sys.argv[2]
    tmp = tempfile.gettempdir()
    if what == "write":
        path = sys.argv[3] if len(sys.argv) > 3 else os.path.join(tmp, f"vexo-bench-python.{fmt}")
        msgs = list(frames())
        start = time.perf_counter()
        writer = WRITERS[fmt](path)
        for m in msgs:
            writer.on_message_received(m)
        writer.stop()
        n = len(msgs)
    else:
        path = sys.argv[3] if len(sys.argv) > 3 else os.path.join(tmp, f"vexo-bench-frames.{fmt}")
        start = time.perf_counter()
        reader = can.ASCReader(path, relative_timestamp=False) if fmt == "asc" else READERS[fmt](path)
        n = sum(1 for _ in reader)
    seconds = time.perf_counter() - start
    print(f"python-can {what} {fmt}: {n} frames in {seconds:.2f} s = {n / seconds:,.0f} frames/s")


if __name__ == "__main__":
    main()
