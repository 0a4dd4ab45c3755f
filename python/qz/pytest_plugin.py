"""The test bench: pytest inside Vexo.

``vexo --pytest PATH... [-- OPTIONS]`` and the script window's "Run as test" run pytest in the
program's interpreter through :func:`main`, with this module loaded as a plugin. It gives tests:

Fixtures
    ``qz_can``, ``qz_sys``, ``qz_tim``, ``qz_usb``, ``qz_com``: the script modules.
    ``can_frames``: clears the script message buffer before the test and collects the frames
    received during it (:class:`ReceivedFrames`).

Markers
    ``@pytest.mark.needs_interface(*names)``: skips the test, with the reason, unless the named CAN
    interfaces are open ("usb", "parport", "linux"; none named: any interface).

Traces of failing tests
    Each test's bus traffic is recorded (qz_can.TestTraceStart); when the test fails, errs or
    fails as expected (xfail), the
    trace is kept beside the JUnit report (``--junitxml``), in the folder ``<report name>-traces``,
    and named in the report as the property ``attachment`` and as ``[[ATTACHMENT|path]]`` in the
    test case's system-out, which Jenkins and GitLab show with the test. Traces of passing tests
    are deleted. ``--qz-trace-dir DIR`` chooses another folder, ``--qz-trace-dir=`` none.

A test that closes the CAN interfaces gets them reopened after it, with a warning, so that the
tests after it still find the bus.
"""

import collections
import os
import re
import sys
import sysconfig
import warnings

import pytest

import qz_can
import qz_sys
import qz_tim
import qz_usb

try:
    import qz_com
except ImportError:  # the program without a serial port module
    qz_com = None


def _interface_open(name):
    return bool(qz_can.BusStats(interface=name)["open"])


# --- fixtures ---


@pytest.fixture(name="qz_can", scope="session")
def _fixture_qz_can():
    """The qz_can module."""
    return qz_can


@pytest.fixture(name="qz_sys", scope="session")
def _fixture_qz_sys():
    """The qz_sys module."""
    return qz_sys


@pytest.fixture(name="qz_tim", scope="session")
def _fixture_qz_tim():
    """The qz_tim module."""
    return qz_tim


@pytest.fixture(name="qz_usb", scope="session")
def _fixture_qz_usb():
    """The qz_usb module."""
    return qz_usb


@pytest.fixture(name="qz_com", scope="session")
def _fixture_qz_com():
    """The qz_com module (the test is skipped when the program has none)."""
    if qz_com is None:
        pytest.skip("the program has no serial port module (qz_com)")
    return qz_com


Frame = collections.namedtuple("Frame", "id data time_stamp interface")
Frame.__doc__ = """A received frame: id (bit 29 marks a 29-bit identifier), data (list of ints),
time_stamp (10 us units, the host's receive time) and interface (1 CAN-USB, 2 parallel port,
3 Linux CAN)."""


class ReceivedFrames:
    """The frames received since the test began, taken from the script message buffer."""

    def __init__(self):
        self._frames = []
        qz_can.EnableMsgBuf()
        while qz_can.GetMsg() is not None:
            pass

    def _collect(self):
        while True:
            msg = qz_can.GetMsg(interface=True)
            if msg is None:
                return
            self._frames.append(Frame(msg[1], msg[2], msg[3], msg[4]))

    def all(self):
        """Every frame received so far during the test, oldest first."""
        self._collect()
        return list(self._frames)

    def with_id(self, cob_id):
        """The frames with that identifier."""
        return [f for f in self.all() if f.id == cob_id]

    def wait_for(self, cob_id, count=1, timeout_s=1.0):
        """Waits until count frames with cob_id arrived (a stop of the run ends the wait);
        returns them, fewer when the time ran out."""
        deadline = qz_tim.Clock() + timeout_s * 1000.0
        while True:
            found = self.with_id(cob_id)
            if len(found) >= count or qz_tim.Clock() >= deadline:
                return found
            qz_tim.Delay(5)

    def __len__(self):
        return len(self.all())

    def __iter__(self):
        return iter(self.all())


@pytest.fixture
def can_frames():
    """Clears the script message buffer and gives the frames received during the test."""
    frames = ReceivedFrames()
    yield frames
    frames._collect()


# --- options, markers, hooks ---


def pytest_addoption(parser):
    group = parser.getgroup("vexo", "Vexo test bench")
    group.addoption(
        "--qz-trace-dir",
        dest="qz_trace_dir",
        default=None,
        help="folder for the bus traces of failing tests (default: <report>-traces beside the "
        "--junitxml report; empty: no traces)",
    )
    group.addoption(
        "--qz-summary",
        dest="qz_summary",
        action="store_true",
        default=False,
        help="write a summary with the failures' locations to the program's messages",
    )


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "needs_interface(*names): skip unless the named CAN interfaces (usb, parport, linux) are "
        "open; without names, unless any is open",
    )
    config.pluginmanager.register(_TestBench(config), "qz-test-bench")


def _safe_name(nodeid):
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", nodeid).strip("_")
    return name[-150:] or "test"


class _TestBench:
    def __init__(self, config):
        self.config = config
        self.trace_dir = self._trace_dir(config)
        self.trace_note = None  # why traces could not be made, said once
        self.counts = collections.Counter()
        self.failures = []  # (path, line, nodeid, message)

    @staticmethod
    def _trace_dir(config):
        chosen = config.getoption("qz_trace_dir")
        if chosen is not None:
            return os.path.abspath(chosen) if chosen else None
        report = getattr(config.option, "xmlpath", None)
        if not report:
            return None
        report = os.path.abspath(report)
        return os.path.splitext(report)[0] + "-traces"

    # Skips by marker.
    @pytest.hookimpl(tryfirst=True)
    def pytest_runtest_setup(self, item):
        for mark in item.iter_markers(name="needs_interface"):
            names = mark.args
            if not names:
                if not qz_can.IsOpened():
                    pytest.skip("no CAN interface is open")
                continue
            for name in names:
                try:
                    is_open = _interface_open(name)
                except ValueError as e:
                    raise pytest.UsageError("needs_interface: %s" % e)
                if not is_open:
                    pytest.skip("CAN interface '%s' is not open" % name)

    # One recording per test, kept when the test failed.
    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_protocol(self, item, nextitem):
        trace = self._start_trace(item)
        was_open = qz_can.IsOpened()
        try:
            yield
        finally:
            if trace is not None:
                try:
                    qz_can.TestTraceStop()
                except Exception:
                    pass
                if not getattr(item, "_qz_trace_kept", False):
                    try:
                        os.remove(trace)
                    except OSError:
                        pass
            if was_open and not qz_can.IsOpened():
                try:
                    qz_can.Open()
                    note = "closed the CAN interfaces; they were opened again for the next tests"
                except qz_can.Error as e:
                    note = "closed the CAN interfaces and they could not be opened again: %s" % e
                item.warn(pytest.PytestWarning(note))

    def _start_trace(self, item):
        if not self.trace_dir:
            return None
        path = os.path.join(self.trace_dir, _safe_name(item.nodeid) + ".asc")
        try:
            os.makedirs(self.trace_dir, exist_ok=True)
            qz_can.TestTraceStart(path)
        except (OSError, qz_can.Error) as e:
            if self.trace_note is None:
                self.trace_note = "no traces of failing tests: %s" % e
            return None
        item._qz_trace = path
        return path

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_makereport(self, item, call):
        outcome = yield
        report = outcome.get_result()
        report._qz_file = os.path.abspath(str(item.path))
        path = getattr(item, "_qz_trace", None)
        # An expected failure's traffic is kept too: it shows what the failure looks like.
        failed = report.failed or (report.skipped and hasattr(report, "wasxfail"))
        if path and failed and not getattr(item, "_qz_trace_kept", False):
            item._qz_trace_kept = True
            shown = os.path.relpath(path) if not os.path.relpath(path).startswith("..") else path
            item._qz_trace_shown = shown
            item.user_properties.append(("attachment", shown))
            if report.when == "teardown":
                report.user_properties.append(("attachment", shown))

    @pytest.hookimpl(tryfirst=True)
    def pytest_runtest_logreport(self, report):
        if report.when == "call" or (report.when == "setup" and not report.passed):
            self.counts["xfailed" if hasattr(report, "wasxfail") and report.skipped else
                        "xpassed" if hasattr(report, "wasxfail") else
                        ("error" if report.when == "setup" and report.failed else report.outcome)] += 1
        elif report.when == "teardown" and report.failed:
            self.counts["error"] += 1
        if report.failed:
            self._note_failure(report)
        if report.when == "teardown":
            self._attach(report)

    def _attach(self, report):
        shown = next((v for n, v in report.user_properties if n == "attachment"), None)
        if shown is None:
            return
        try:
            from _pytest.junitxml import xml_key
        except ImportError:
            return
        xml = self.config.stash.get(xml_key, None)
        if xml is None:
            return
        try:
            xml.node_reporter(report)._write_content(report, "[[ATTACHMENT|%s]]" % shown, "system-out")
        except Exception:
            pass  # another pytest: the property above still names the trace

    def pytest_collectreport(self, report):
        if report.failed:
            self.counts["error"] += 1
            self._note_failure(report)

    def _note_failure(self, report):
        """Notes where a failure is, for the summary: the test file's line the traceback passed
        last, else where it crashed; for a file that cannot be collected, its error's line."""
        longrepr = report.longrepr
        text = str(longrepr)
        path, line = None, None
        if isinstance(longrepr, str) or not hasattr(longrepr, "reprcrash"):
            match = re.search(r'File "([^"]+)", line (\d+)', text)
            if match:
                path, line = match.group(1), int(match.group(2))
        crash = getattr(longrepr, "reprcrash", None)
        test_file = getattr(report, "_qz_file", None)
        if path is None and test_file:
            entries = getattr(getattr(longrepr, "reprtraceback", None), "reprentries", None) or []
            for entry in entries:
                loc = getattr(entry, "reprfileloc", None)
                if loc is not None and os.path.abspath(loc.path) == test_file:
                    path, line = loc.path, loc.lineno
        if path is None and crash is not None:
            path, line = crash.path, crash.lineno
        if path is None and report.location:
            path = os.path.join(str(self.config.rootpath), report.location[0])
            line = (report.location[1] or 0) + 1
        if crash is not None:
            message = crash.message
        else:
            lines = [l for l in text.strip().splitlines() if l.strip()]
            message = re.sub(r"^E\s+", "", lines[-1].strip()) if lines else ""
        if path is not None:
            path = os.path.abspath(path)
        self.failures.append((path, line, report.nodeid or str(path), message))

    def pytest_terminal_summary(self, terminalreporter):
        if self.trace_note:
            terminalreporter.write_line(self.trace_note)

    def pytest_sessionfinish(self, session, exitstatus):
        if not self.config.getoption("qz_summary"):
            return
        texts = _summary_texts or SUMMARY_TEXTS
        c = self.counts
        counts = dict(passed=c["passed"], failed=c["failed"], errors=c["error"], skipped=c["skipped"],
                      xfailed=c["xfailed"], xpassed=c["xpassed"])

        def text(key):
            try:
                return texts[key].format(**counts)
            except (KeyError, IndexError, ValueError):  # a translation with stray braces
                return SUMMARY_TEXTS[key].format(**counts)

        head = text("head")
        if c["xfailed"]:
            head += text("xfailed")
        if c["xpassed"]:
            head += text("xpassed")
        if int(exitstatus) == int(pytest.ExitCode.INTERRUPTED):
            head += text("interrupted")
        lines = [head]
        for path, line, nodeid, message in self.failures:
            lines.append('  File "%s", line %s, in %s' % (path, line or 1, nodeid))
            if message:
                lines.append("    " + message.splitlines()[0])
        sys.stderr.write("\n".join(lines) + "\n")


# --- the run ---

# The summary's texts (str.format with the counts passed, failed, errors, skipped, xfailed,
# xpassed); the program hands in its translation.
SUMMARY_TEXTS = {
    "head": "Test run: {passed} passed, {failed} failed, {errors} errors, {skipped} skipped",
    "xfailed": ", {xfailed} failed as expected",
    "xpassed": ", {xpassed} passed unexpectedly",
    "interrupted": " (interrupted)",
}
_summary_texts = None


def _own_modules(before):
    """Modules imported by the run from outside Python's installation (the tests, conftest, the
    user's helpers): forgotten after the run, so the next run reads the files anew."""
    stdlib = {os.path.abspath(p) for p in sysconfig.get_paths().values() if p}
    installed = [os.path.abspath(p) for p in sys.path if "-packages" in p] + list(stdlib)
    own = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, module in list(sys.modules.items()):
        if name in before:
            continue
        path = getattr(module, "__file__", None)
        if not path:
            continue
        path = os.path.abspath(path)
        if path.startswith(own + os.sep) or any(path.startswith(p + os.sep) for p in installed):
            continue
        yield name


def main(args, summary=False):
    """Runs pytest with args (paths and pytest's options) and this plugin; sets the run's exit
    status to pytest's (qz_sys.SetExitStatus) and returns it. summary: True, or a dict of texts
    as SUMMARY_TEXTS, writes a summary with each failure's location to sys.stderr."""
    global _summary_texts
    _summary_texts = None
    if summary:
        _summary_texts = dict(SUMMARY_TEXTS)
        if isinstance(summary, dict):
            _summary_texts.update(summary)
    args = [str(a) for a in args]
    # The program's own file descriptors serve every thread of it: capture at sys level only, and
    # leave the process's fault handlers to the program.
    if not any(a in ("-s",) or a.startswith("--capture") for a in args):
        args.insert(0, "--capture=sys")
    args[:0] = ["-p", "no:faulthandler"]
    if summary:
        args.append("--qz-summary")
    if not getattr(sys, "argv", None):
        sys.argv = ["vexo"]
    before = set(sys.modules)
    try:
        with warnings.catch_warnings():
            status = pytest.main(args, plugins=[sys.modules[__name__]])
    finally:
        for name in list(_own_modules(before)):
            sys.modules.pop(name, None)
    status = int(status)
    qz_sys.SetExitStatus(status)
    return status
