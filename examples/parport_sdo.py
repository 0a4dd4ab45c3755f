"""Read and write parameters of a device through the parallel-port CAN adapter.

The bench examples/bench_parport.ini has no CAN-USB adapter: the CAN monitor opens the Quarnet50
adapter on the (emulated) parallel port, and qz_can's SDO transfers go through it. Run it
unattended without a display:

    vexo --sim=examples/bench_parport.ini -x examples/parport_sdo.py --console

On real hardware the same script runs unchanged once the adapter is enabled in section
[CAN-Interface] of the settings (see the README, "Parallel-port adapter").
"""

import qz_can

DRIVE = 1  # node id of the drive in bench_parport.ini


def main():
    if not qz_can.IsOpened():
        qz_can.Open()
    print("Drive: name                %s" % qz_can.SdoRd_str(DRIVE, 0x1008, 0))
    print("Drive: device type         0x%08X" % (qz_can.SdoRd_ui32(DRIVE, 0x1000, 0) & 0xFFFFFFFF))
    print("Drive: serial number       %d" % qz_can.SdoRd_ui32(DRIVE, 0x1018, 4))
    qz_can.SdoWr_ui16(DRIVE, 0x2000, 1, 1500)
    print("Drive: speed set point     %d" % qz_can.SdoRd_ui16(DRIVE, 0x2000, 1))
    print("Drive: temperature         %.1f" % qz_can.SdoRd_f32(DRIVE, 0x2001, 0))


main()
