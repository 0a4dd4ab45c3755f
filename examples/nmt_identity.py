"""Reset a node of the simulated bench (examples/bench.ini), wait for its boot-up, start it and read
its identity.

Run it in the script window, or unattended without a display:

    vexo --sim=examples/bench.ini -x examples/nmt_identity.py --console

The NMT commands go to the node on identifier 0; the node answers a reset with its boot-up message
and then reports its state in its heartbeat (0x700 + node), which qz_can.NmtWait watches. The
CANopen network window shows the same steps.
"""

import qz_can

NODE = 1  # the drive

RESET_NODE, START = 129, 1
BOOT_UP, OPERATIONAL = 0, 5

IDENTITY = [
    ("vendor id", 1),
    ("product code", 2),
    ("revision number", 3),
    ("serial number", 4),
]


def main():
    if not qz_can.IsOpened():
        qz_can.Open()
    qz_can.NmtSend(NODE, RESET_NODE)
    qz_can.NmtWait(NODE, BOOT_UP, 2000)
    print("node %d booted" % NODE)
    qz_can.NmtSend(NODE, START)
    # A started node says so in its next heartbeat (the drive sends one every 1000 ms).
    qz_can.NmtWait(NODE, OPERATIONAL, 3000)
    print("node %d operational" % NODE)
    print("%-16s %s" % ("name", qz_can.SdoRd_str(NODE, 0x1008, 0)))
    for label, subindex in IDENTITY:
        value = qz_can.SdoRd_ui32(NODE, 0x1018, subindex) & 0xFFFFFFFF
        print("%-16s 0x%08X" % (label, value))
    while True:  # anything the node reported meanwhile
        emcy = qz_can.GetEmcy(NODE)
        if emcy is None:
            break
        print("EMCY code 0x%04X register 0x%02X" % emcy[:2])


main()
