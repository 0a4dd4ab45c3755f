"""Start a child Python process and show its output in the script window.

Run it in the script window, or unattended without a display:

    vexo --sim -x examples/child_output.py --console

The child logs in to the program's output IPC server with qz.aipc and sends its standard output
and error there: its lines appear in the output pane and in the error pane like the script's own.
Any Python program of the same user can do the same (see python/qz/aipc.py).
"""

import os
import shutil
import subprocess
import sys

import qz

CHILD = r"""
import sys
from qz import aipc

aipc.redirect("child")
for i in range(3):
    print("child: line %d" % (i + 1))
print("child: this goes to the error pane", file=sys.stderr)
"""

# The child finds the qz package where this program keeps it; the program's environment tells
# it where the server listens (VEXO_AIPC).
env = dict(os.environ)
package_dir = os.path.dirname(os.path.dirname(os.path.abspath(qz.__file__)))
env["PYTHONPATH"] = package_dir + os.pathsep + env.get("PYTHONPATH", "")
python = shutil.which("python3") or "python3"

print("starting the child process")
result = subprocess.run([python, "-c", CHILD], env=env, stdin=subprocess.DEVNULL, timeout=60)
print("child ended with status %d" % result.returncode)
if result.returncode != 0:
    sys.exit(1)
