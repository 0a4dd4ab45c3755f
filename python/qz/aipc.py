"""Client of the program's output IPC server: another process writes into the script window's panes.

Any Python process of the same user can use it, for example a child process that a script starts::

    from qz import aipc
    aipc.redirect("worker")        # sys.stdout / sys.stderr now go to the panes
    print("hello")

or with an explicit connection::

    with aipc.Client("worker") as c:
        c.write_stdout("hello\\n")
        c.write_stderr("oops\\n")

The server is found at the path in the environment variable VEXO_AIPC (the program sets it for
the processes it starts), else "Vexo_AIPC" in $XDG_RUNTIME_DIR when that is a private folder of
this user, else "Vexo_AIPC-<uid>" in the temporary folder.

Wire format (all integers little-endian): frames of a u32 payload length and the payload; the
payload is a type byte and a body. Type 1 logs in (body: the client name, 1..255 bytes); type 2 is
a buffer record: target name (length byte and 32 characters), buffer kind (length byte and 34
characters), a signed 32-bit text length n, then n bytes of text and a zero byte. Closing the
connection logs out. The server disconnects a client whose record breaks these rules.
"""

import os
import socket
import stat
import struct
import sys
import tempfile

SERVER_NAME = "Vexo_AIPC"
STDOUT = "STDOUT_CLIENT"
STDERR = "STDERR_CLIENT"
MAX_NAME = 255
MAX_TEXT = 1 << 20
# Longer texts go out in pieces of this many bytes (each piece one record).
CHUNK = 64 * 1024

_LOGIN = 1
_BUFFER = 2


def socket_path():
    """The path of the server's socket, by the rules in the module's documentation."""
    env = os.environ.get("VEXO_AIPC")
    if env:
        return env
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        try:
            st = os.stat(runtime)
            if stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid() and not st.st_mode & 0o077:
                return os.path.join(runtime, SERVER_NAME)
        except OSError:
            pass
    return os.path.join(tempfile.gettempdir(), "%s-%d" % (SERVER_NAME, os.geteuid()))


def _short(text, field):
    raw = text.encode("utf-8")[: field - 1]
    return bytes([len(raw)]) + raw + b"\0" * (field - 1 - len(raw))


def _frame(kind, body):
    return struct.pack("<IB", len(body) + 1, kind) + body


def buffer_record(target, kind, data):
    """The bytes of one buffer record (without its frame) for `data` (bytes, at most MAX_TEXT)."""
    return _short(target, 33) + _short(kind, 35) + struct.pack("<i", len(data)) + data + b"\0"


class Client:
    """One logged-in connection to the server."""

    def __init__(self, name, path=None, timeout=5.0):
        """Connects (waiting at most `timeout` seconds) and logs in under `name`."""
        raw = name.encode("utf-8").replace(b"\0", b"")[:MAX_NAME]
        if not raw:
            raise ValueError("the client name must not be empty")
        self.name = name
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(timeout)
        try:
            self._sock.connect(path or socket_path())
            # Writing then blocks while the program is busy, as writing into a pipe does.
            self._sock.settimeout(None)
            self._sock.sendall(_frame(_LOGIN, raw))
        except OSError:
            self._sock.close()
            raise

    def write(self, kind, text, target=SERVER_NAME):
        """Sends `text` (str or bytes) as buffer records of that kind; returns the bytes sent."""
        data = text.encode("utf-8", "backslashreplace") if isinstance(text, str) else bytes(text)
        # A zero byte would end the text on the server's side.
        data = data.replace(b"\0", b"\\x00")
        for i in range(0, len(data), CHUNK):
            self._sock.sendall(_frame(_BUFFER, buffer_record(target, kind, data[i : i + CHUNK])))
        return len(data)

    def write_stdout(self, text):
        return self.write(STDOUT, text)

    def write_stderr(self, text):
        return self.write(STDERR, text)

    def close(self):
        """Logs out."""
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class _Stream:
    """A text stream for sys.stdout / sys.stderr that sends every write as one record."""

    encoding = "utf-8"
    errors = "backslashreplace"

    def __init__(self, client, kind, name):
        self._client = client
        self._kind = kind
        self.name = name

    def write(self, text):
        if not isinstance(text, str):
            raise TypeError("write() argument must be str, not %s" % type(text).__name__)
        if text:
            self._client.write(self._kind, text)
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

    @property
    def closed(self):
        return self._client._sock is None


def redirect(name=None, path=None):
    """Logs in and sends this process's sys.stdout and sys.stderr to the program's panes.

    Returns the client; its close() (or the end of the process) logs out. The streams that were
    in place before are kept as sys.__stdout__ / sys.__stderr__ as usual.
    """
    client = Client(name or os.path.basename(sys.argv[0] or "python"), path)
    sys.stdout = _Stream(client, STDOUT, "<vexo stdout>")
    sys.stderr = _Stream(client, STDERR, "<vexo stderr>")
    return client
