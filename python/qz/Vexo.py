"""Run hooks of the Vexo script host.

The host runs ``OnRunScript(globals())`` before and ``OnEndScript(globals())`` after every
script, in the script's own ``__main__`` namespace. For the time of the run the standard streams
go to the program's output panes through qz_sys.StdOutWrite and qz_sys.StdErrWrite, ``print``
writes each call's text in one piece, and sys.stdin reads the program's standard input in a wait
that a stop of the run ends.
"""

import builtins
import codecs
import os
import sys
import warnings

import _qz_host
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


class _InputReader:
    """sys.stdin for runs: the program's standard input, read in a wait a stop ends."""

    encoding = "utf-8"
    errors = "replace"
    name = "<stdin>"

    def __init__(self):
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.closed = False

    def _decode(self, data):
        return self._decoder.decode(data, final=not data)

    def readline(self, size=-1):
        return self._decode(_qz_host.StdInRead(-1 if size is None else size, True))

    def read(self, size=-1):
        return self._decode(_qz_host.StdInRead(-1 if size is None else size, False))

    def readlines(self, hint=-1):
        lines = []
        total = 0
        for line in self:
            lines.append(line)
            total += len(line)
            if 0 < hint <= total:
                break
        return lines

    def __iter__(self):
        return self

    def __next__(self):
        line = self.readline()
        if not line:
            raise StopIteration
        return line

    def isatty(self):
        try:
            return os.isatty(0)
        except OSError:
            return False

    def readable(self):
        return True

    def writable(self):
        return False

    def seekable(self):
        return False

    def flush(self):
        pass

    def fileno(self):
        raise OSError("the program's input is read through the host; it has no file descriptor here")


_builtin_print = builtins.print


def _print(*args, sep=" ", end="\n", file=None, flush=False):
    """print, writing each call's text in one piece to the program's panes."""
    if file is None:
        file = sys.stdout
    if not isinstance(file, _PaneWriter):
        return _builtin_print(*args, sep=sep, end=end, file=file, flush=flush)
    if sep is None:
        sep = " "
    elif not isinstance(sep, str):
        raise TypeError("sep must be None or a string, not %s" % type(sep).__name__)
    if end is None:
        end = "\n"
    elif not isinstance(end, str):
        raise TypeError("end must be None or a string, not %s" % type(end).__name__)
    file.write(sep.join([str(a) for a in args]) + end)


_print.__doc__ = _builtin_print.__doc__

_saved_streams = None


def OnRunScript(globals_of_script):
    """Route the standard streams and print to the program for the coming run."""
    global _saved_streams
    if _saved_streams is None:
        _saved_streams = (sys.stdout, sys.stderr, sys.stdin, builtins.print)
    sys.stdout = _PaneWriter(qz_sys.StdOutWrite, "<stdout>")
    sys.stderr = _PaneWriter(qz_sys.StdErrWrite, "<stderr>")
    sys.stdin = _InputReader()
    builtins.print = _print


def OnEndScript(globals_of_script):
    """Restore the standard streams and print the run found."""
    global _saved_streams
    if _saved_streams is not None:
        sys.stdout, sys.stderr, sys.stdin, builtins.print = _saved_streams
        _saved_streams = None
