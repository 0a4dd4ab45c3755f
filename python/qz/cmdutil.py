"""Support session helpers started by the program's support menu (``python3 -m qz.cmdutil``).

No remote support service is configured for this installation; the functions say so clearly
instead of failing silently.
"""

import sys

_NOT_CONFIGURED = "No support session is configured for this installation."


__all__ = ["Support_Join", "Support_Exit"]

_MESSAGES = {
    "de": "Für diese Installation ist keine Support-Sitzung eingerichtet.",
}


def Support_Join(language=None, **options):
    """Join a remote support session (not configured: prints a message, returns 1)."""
    sys.stderr.write(_MESSAGES.get(language, _NOT_CONFIGURED) + "\n")
    return 1


def Support_Exit(**options):
    """Leave the remote support session (nothing to leave: returns 0)."""
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0].lower() in ("exit", "support_exit"):
        return Support_Exit()
    return Support_Join()


if __name__ == "__main__":
    sys.exit(main())
