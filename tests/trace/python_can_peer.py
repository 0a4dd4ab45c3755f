#!/usr/bin/python3
"""The interoperability peer of the trace tests: Debian's python-can reads and writes the files.

  python_can_peer.py read FORMAT PATH    prints every message python-can's reader finds
  python_can_peer.py write FORMAT PATH   writes the messages of stdin with python-can's writer,
                                         then prints what python-can's reader reads back

A message line: "<time us> <id hex> <ext> <remote> <rx> <dlc> <data hex|-> <channel>", an error
frame "<time us> ERR". Input lines: "<time us> <id hex> <ext> <remote> <error> <tx> <dlc> <data hex|->
<channel, 0-based>".
"""
import sys

import can

READERS = {"log": can.CanutilsLogReader, "asc": can.ASCReader, "trc": can.TRCReader, "blf": can.BLFReader}
WRITERS = {"log": can.CanutilsLogWriter, "asc": can.ASCWriter, "trc": can.TRCWriter, "blf": can.BLFWriter}


def read(fmt, path):
    if fmt == "asc":
        reader = can.ASCReader(path, relative_timestamp=False)
    else:
        reader = READERS[fmt](path)
    out = []
    for m in reader:
        ts = round(m.timestamp * 1e6)
        if m.is_error_frame:
            out.append(f"{ts} ERR")
            continue
        data = bytes(m.data or b"")[: m.dlc].hex() if not m.is_remote_frame else ""
        out.append(
            f"{ts} {m.arbitration_id:x} {int(m.is_extended_id)} {int(m.is_remote_frame)} "
            f"{int(m.is_rx)} {m.dlc} {data or '-'} {m.channel}"
        )
    print("\n".join(out))


def write(fmt, path):
    writer = WRITERS[fmt](path)
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        data = b"" if f[7] == "-" else bytes.fromhex(f[7])
        writer.on_message_received(
            can.Message(
                timestamp=int(f[0]) / 1e6,
                arbitration_id=int(f[1], 16),
                is_extended_id=f[2] == "1",
                is_remote_frame=f[3] == "1",
                is_error_frame=f[4] == "1",
                is_rx=f[5] == "0",
                dlc=int(f[6]),
                data=data,
                channel=int(f[8]),
            )
        )
    writer.stop()
    read(fmt, path)


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2], sys.argv[3])
