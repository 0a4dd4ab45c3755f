"""Completion server of the script editor.

The program starts this module once in its own python3 process:

    python3 -c "from qz.dx_autocompletion import DxAutoCompletion; DxAutoCompletion().Wait4Commands()"

and talks to it over standard input and output, one line each way:

    request:  {"id":1, "cmd":"completion", "source":"<text up to the caret>", "line":<n>,
               "column":<n>, "path":"<script file>"}
    answer:   {"data": "<proposal>\\n<proposal>\\n"}
    end:      {"id":1, "cmd": "quit"}

A proposal is the completion word, blanks, and its kind ("function", "module", ...), followed for
the program's own modules by the first line of its documentation string. The client undoes no
escape except the "\\n" pairs, so proposals never hold a backslash, a double quote or a control
character. Every line that is not the quit line gets exactly one answer, an empty one when the
request cannot be read or completing fails: the editor never waits for an answer that does not come.
Without jedi the server ends at once, which the editor shows as "completion unavailable".

The source text ends at the caret, so the completion point is its end; "line" and "column" are read
but not needed (the editor counts columns its own way, with tabs expanded).

Completions come from jedi. The program's built-in modules (qz_can, qz_usb, qz_com, qz_sys,
qz_tim) exist only inside the program; the build describes them in generated stub files (folder
"stubs" beside this file), which jedi reads as if they were the modules.
"""

import json
import os
import re
import sys
import threading
import time
import traceback

# Longest proposal list sent; jedi can offer thousands of names at the start of a line.
MAX_PROPOSALS = 500
# Time spent on documentation summaries per answer; the rest of the list goes without them.
SUMMARY_BUDGET_S = 0.15
SUMMARY_LENGTH = 60
# The modules whose proposals carry their summary line.
OWN_MODULES = ("qz_can", "qz_usb", "qz_com", "qz_sys", "qz_tim")

_ESCAPE = re.compile(r'\\(x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|.)', re.S)
_JSON_ESCAPES = {"a": "\\u0007", "b": "\\b", "t": "\\t", "n": "\\n", "v": "\\u000b", "f": "\\f",
                 "r": "\\r", '"': '\\"', "\\": "\\\\", "/": "/"}
_UNSAFE = re.compile(r'[\x00-\x1f\x7f"\\]')


def _to_json_escape(match):
    code = match.group(1)
    if code[0] == "x" and len(code) == 3:
        return "\\u00" + code[1:]
    if code[0] == "u" and len(code) == 5:
        return "\\" + code
    if code in _JSON_ESCAPES:
        return _JSON_ESCAPES[code]
    return json.dumps(code)[1:-1]


def parse_request(line):
    """The request as a dict, or None when the line is no JSON object.

    The editor escapes C-style (\\a, \\v and \\xhh besides JSON's escapes), so those are turned
    into JSON's spelling first.
    """
    try:
        request = json.loads(_ESCAPE.sub(_to_json_escape, line), strict=False)
    except ValueError:
        return None
    return request if isinstance(request, dict) else None


def _clean(text):
    return _UNSAFE.sub(lambda m: "'" if m.group(0) == '"' else ("/" if m.group(0) == "\\" else " "), text)


def format_answer(proposals):
    """The answer line for (word, kind, summary) proposals, line end included."""
    width = max((len(word) for word, _kind, _summary in proposals), default=0)
    items = []
    for word, kind, summary in proposals:
        item = word.ljust(width) + "   " + kind
        if summary:
            item = item.ljust(width + 3 + 8) + "  " + summary
        items.append(_clean(item.rstrip()) + "\\n")
    return '{"data": "' + "".join(items) + '"}\n'


def _split_lines(text):
    return text.replace("\r\n", "\n").replace("\r", "\n").split("\n")


class DxAutoCompletion:
    """Reads requests until the quit line or the end of its input; see the module's description."""

    def __init__(self, stub_dir=None, stdin=None, stdout=None):
        self.stub_dir = stub_dir or os.path.join(os.path.dirname(os.path.abspath(__file__)), "stubs")
        self._in = stdin
        self._out = stdout
        self._projects = {}
        self._lock = threading.Lock()  # jedi is used by one thread at a time

    # --- protocol ---

    def Wait4Commands(self):
        try:
            import jedi  # noqa: F401  (without it there is nothing to offer)
        except ImportError as error:
            # Ending tells the editor that completion is unavailable; answering every request
            # with nothing would look like a script without names.
            print("dx_autocompletion: jedi is missing (%s)" % error, file=sys.stderr)
            sys.exit(1)
        if self._in is None:
            self._in = sys.stdin.buffer
        if self._out is None:
            # Answers go to a private copy of the output; whatever else writes to standard output
            # (a warning, a library's print) lands on standard error and cannot break a line.
            self._out = os.fdopen(os.dup(sys.stdout.fileno()), "wb")
            sys.stdout.flush()
            os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
        threading.Thread(target=self._warm_up, daemon=True).start()
        while True:
            raw = self._in.readline()
            if not raw:
                return
            line = raw.decode("utf-8", errors="replace").strip()
            if not line:
                continue
            request = parse_request(line)
            if request is not None and request.get("cmd") == "quit":
                return
            self._out.write(self.answer(request).encode("utf-8"))
            self._out.flush()

    def answer(self, request):
        """The answer line for a parsed request (None: an unreadable one)."""
        if request is None or request.get("cmd") != "completion":
            return format_answer([])
        source = request.get("source")
        path = request.get("path")
        if not isinstance(source, str):
            return format_answer([])
        try:
            with self._lock:
                return format_answer(self.complete(source, path if isinstance(path, str) else ""))
        except Exception:  # a fault in completing costs this answer only
            traceback.print_exc(file=sys.stderr)
            return format_answer([])

    # --- completing ---

    def complete(self, source, path=""):
        """(word, kind, summary) for the end of source."""
        import jedi

        lines = _split_lines(source)
        source = "\n".join(lines)
        script = jedi.Script(source, path=path or None, project=self._project(path))
        completions = script.complete(len(lines), len(lines[-1]))[:MAX_PROPOSALS]
        deadline = time.monotonic() + SUMMARY_BUDGET_S
        proposals = []
        for c in completions:
            summary = ""
            if time.monotonic() < deadline and c.module_name in OWN_MODULES:
                summary = self._summary(c)
            proposals.append((c.name, c.type, summary))
        return proposals

    @staticmethod
    def _summary(completion):
        try:
            doc = completion.docstring(raw=True, fast=True)
        except Exception:
            return ""
        for text in doc.splitlines():
            text = text.strip()
            if text:
                return text[:SUMMARY_LENGTH]
        return ""

    def _project(self, path):
        import jedi

        folder = os.path.dirname(os.path.abspath(path)) if path else os.getcwd()
        project = self._projects.get(folder)
        if project is None:
            project = jedi.Project(folder, added_sys_path=[self.stub_dir])
            self._projects[folder] = project
        return project

    def _warm_up(self):
        # The first answer would otherwise load jedi and parse the standard library's common
        # modules; this happens while the user is still typing.
        try:
            with self._lock:
                self.complete("import os, qz_can\nos.")
        except Exception:
            traceback.print_exc(file=sys.stderr)


if __name__ == "__main__":
    DxAutoCompletion().Wait4Commands()
