#!/usr/bin/python3
"""python-can's slcan parser on a recorded burst: the yardstick of bench_slcan's decoder.

Usage: peer_slcan.py BURST_FILE [REPEAT]

The burst goes through python-can's slcanBus on a pyserial loop:// port in 4096-byte pieces (what
one read of a tty gives), and every frame is taken with recv(timeout=0). Prints
"frames=<n> seconds=<s> fps=<frames per second>" for the decoding alone (start-up not included).
"""

import sys
import time

import can
import serial  # noqa: F401  (python-can's slcan needs pyserial)


def main() -> int:
    path = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    burst = open(path, "rb").read()
    bus = can.Bus(interface="slcan", channel="loop://", sleep_after_open=0)
    port = bus.serialPortOrig
    port.reset_input_buffer()  # the open command came back through the loop
    bus.flush()
    frames = 0
    start = time.perf_counter()
    for _ in range(repeat):
        for at in range(0, len(burst), 4096):
            port.write(burst[at : at + 4096])
            while True:
                msg = bus.recv(timeout=0)
                if msg is None:
                    break
                frames += 1
    seconds = time.perf_counter() - start
    bus.shutdown()
    print("frames=%d seconds=%.6f fps=%.1f" % (frames, seconds, frames / seconds if seconds > 0 else 0.0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
