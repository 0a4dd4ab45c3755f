"""Play a recorded trace of the simulated bench (examples/bench_trace.log) back onto the bus.

Run it in the script window, or unattended:

    vexo --sim -x examples/replay_trace.py --console

The trace was recorded with

    vexo --sim --record examples/bench_trace.log -x examples/read_device.py --console

and holds the devices' cyclic frames and the SDO exchange of read_device.py, the requests marked
as transmitted. The replay sends its frames with the recorded spacing on the interface in use,
the requests included, so the bench's devices answer them again; a second recording of this run
(--record FILE) shows both. The trace window (CAN monitor, File, Open Trace...) opens the same
file, and `vexo --convert examples/bench_trace.log bench.asc` turns it into another format.
"""

import os
import sys

import qz_can

# Beside this script (a run's first argument is the script itself).
TRACE = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "bench_trace.log")

qz_can.ReplayStart(TRACE, speed=2.0, include_tx=True)
print("frames replayed:", qz_can.ReplayWait())
