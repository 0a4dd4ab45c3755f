"""Run hooks of the Vexo script host.

The host runs ``OnRunScript(globals())`` before and ``OnEndScript(globals())`` after every
script, in the script's own ``__main__`` namespace. For the time of the run the standard streams
go to the program's output panes through qz_sys.StdOutWrite and qz_sys.StdErrWrite.
"""

import sys
import warnings

import qz_sys

# The program runs every script in one sub-interpreter for its whole life, which is the one
# arrangement under which NumPy works despite its warning.
warnings.filterwarnings("ignore", message="NumPy was imported from a Python sub-interpreter")


class _PaneWriter:
    """A text stream that hands every write to one of the program's panes."""

    encoding = "utf-8"
    errors = "backslashreplace"

    def __init__(self, write, name):
        self._write = write
        self.name = name
        self.closed = False

    def write(self, text):
        if not isinstance(text, str):
            raise TypeError("write() argument must be str, not %s" % type(text).__name__)
        if text:
            # The pane takes C strings: no NUL characters, no lone surrogates.
            clean = text.replace("\0", "\\x00")
            clean = clean.encode("utf-8", "backslashreplace").decode("utf-8")
            self._write(clean)
        return len(text)

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def flush(self):
        pass

    def isatty(self):
        return False

    def writable(self):
        return True

    def readable(self):
        return False

    def seekable(self):
        return False

    def fileno(self):
        raise OSError("the program's output pane has no file descriptor")


_saved_streams = None


def OnRunScript(globals_of_script):
    """Route sys.stdout and sys.stderr to the program for the coming run."""
    global _saved_streams
    if _saved_streams is None:
        _saved_streams = (sys.stdout, sys.stderr)
    sys.stdout = _PaneWriter(qz_sys.StdOutWrite, "<stdout>")
    sys.stderr = _PaneWriter(qz_sys.StdErrWrite, "<stderr>")


def OnEndScript(globals_of_script):
    """Restore the standard streams the run found."""
    global _saved_streams
    if _saved_streams is not None:
        sys.stdout, sys.stderr = _saved_streams
        _saved_streams = None
