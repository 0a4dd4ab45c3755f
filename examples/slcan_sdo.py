"""Read and write parameters of a device through a serial-line CAN (slcan) adapter.

The bench examples/bench_slcan.ini has no CAN-USB adapter: its simulated slcan adapter sits on a
pseudo terminal, the CAN monitor opens it as the Linux CAN interface, and qz_can's SDO transfers
go through it. Run it unattended without a display:

    vexo --sim=examples/bench_slcan.ini -x examples/slcan_sdo.py --console

On real hardware the same script runs unchanged once section [CAN-Linux] of the settings has
Enabled=1, Driver=slcan and Device=/dev/ttyACM0 (see the README, "Linux CAN").
"""

import qz_can

DRIVE = 1  # node id of the drive in bench_slcan.ini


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
