#!/usr/bin/python3
"""Decodes frames with Debian's canmatrix: the reference the DBC decoder is compared with.

Usage: canmatrix_peer.py DBC FRAMES
FRAMES has one frame a line: "<id hex> <extended 0|1> <data hex>". Prints one line per decoded
signal: "<frame number> <signal> <value repr>".
"""
import sys
import logging

logging.disable(logging.CRITICAL)
import canmatrix.formats  # noqa: E402


def main():
    db = canmatrix.formats.loadp_flat(sys.argv[1])
    with open(sys.argv[2]) as f:
        for n, line in enumerate(f):
            ident, ext, data = line.split()
            frame = db.frame_by_id(canmatrix.ArbitrationId(int(ident, 16), extended=ext == "1"))
            for name, sig in frame.decode(bytearray.fromhex(data)).items():
                print(n, name, repr(float(sig.phys_value)))


main()
