"""Read a few parameters from the devices of the simulated bench (examples/bench.ini).

Run it in the script window, or unattended without a display:

    vexo --sim=examples/bench.ini -x examples/read_device.py --console

Each value is read by an SDO upload through the CAN monitor's interface; the function's suffix
says how the device's bytes are read (_ui32: unsigned 32-bit, _str: text, _f32: float). A device
that does not answer raises qz_can.Error; the run then ends with an error (and, unattended, a
non-zero exit status).
"""

import qz_can

DRIVE = 1  # node id of the drive in bench.ini
IO = 2     # node id of the I/O module

# label, read function, node, index, subindex, format
PARAMETERS = [
    ("Drive: name", qz_can.SdoRd_str, DRIVE, 0x1008, 0, "%s"),
    ("Drive: device type", qz_can.SdoRd_ui32, DRIVE, 0x1000, 0, "0x%08X"),
    ("Drive: heartbeat time [ms]", qz_can.SdoRd_ui16, DRIVE, 0x1017, 0, "%d"),
    ("Drive: vendor id", qz_can.SdoRd_ui32, DRIVE, 0x1018, 1, "0x%08X"),
    ("Drive: serial number", qz_can.SdoRd_ui32, DRIVE, 0x1018, 4, "%d"),
    ("Drive: speed set point", qz_can.SdoRd_ui16, DRIVE, 0x2000, 1, "%d"),
    ("Drive: current offset", qz_can.SdoRd_i16, DRIVE, 0x2000, 2, "%d"),
    ("Drive: position", qz_can.SdoRd_i32, DRIVE, 0x2000, 3, "%d"),
    ("Drive: temperature", qz_can.SdoRd_f32, DRIVE, 0x2001, 0, "%.1f"),
    ("I/O: device type", qz_can.SdoRd_ui32, IO, 0x1000, 0, "0x%08X"),
    ("I/O: digital inputs", qz_can.SdoRd_ui8, IO, 0x6000, 1, "0x%02X"),
    ("I/O: analogue input 1", qz_can.SdoRd_i16, IO, 0x6401, 1, "%d"),
    ("I/O: analogue input 2", qz_can.SdoRd_i16, IO, 0x6401, 2, "%d"),
]


def main():
    if not qz_can.IsOpened():
        qz_can.Open()
    for label, read, node, index, subindex, fmt in PARAMETERS:
        value = read(node, index, subindex)
        if fmt.startswith("0x"):
            value &= 0xFFFFFFFF  # unsigned view of a 32-bit value
        print("%-28s %s" % (label, fmt % value))


main()
