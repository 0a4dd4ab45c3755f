"""Set and read parameters of the device on the serial line (qz_com).

Run it in the script window, or unattended on the simulated bench without a display:

    vexo --sim=examples/bench.ini -x examples/serial_params.py --console

Each request is one line on the serial port ("sp 0x2001 1200", "gp 0x2001.1"); the device answers
">>:" and the value, or " ERROR n: text", which raises an exception carrying the code n - 100000.
The terminal window shows the traffic.
"""

import qz_com

NODE = 1  # accepted by qz_com, not sent on the line

print("version        0x%08X" % (qz_com.Gp(NODE, 0x1000) & 0xFFFFFFFF))
print("speed          %d" % qz_com.Gp(NODE, 0x2001))

qz_com.Sp(NODE, 0x2001, 1200)            # subindex 0
qz_com.Sp(NODE, 0x2001, 1, -300)         # subindex 1
qz_com.Sp(NODE, 0x2001, 2, 7, 500)       # subindex 2, wait at most 500 ms for the answer
print("speed now      %d" % qz_com.Gp(NODE, 0x2001))
print("offset now     %d" % qz_com.Gp(NODE, 0x2001, 1))
print("mode now       %d" % qz_com.Gp(NODE, 0x2001, 2, 500))

# The version is read-only: the device refuses with " ERROR 2: read only".
try:
    qz_com.Sp(NODE, 0x1000, 0)
except Exception as e:
    print("refused:       %s" % e)
