"""Generates docs/scripting.md from the documentation strings of the qz_ modules.

The modules are built into the program, so this runs inside its interpreter; the test
test_script_reference does that and fails while the committed file differs. To rewrite the file:

    VEXO_UPDATE_REFERENCE=1 build/tests/test_script_reference

The method tables in src/script/Pym_*.cpp are the one source: help() and inspect.signature in a
script show the same texts.
"""

import importlib
import inspect

# In the order a script meets them; modules the program does not have are left out.
MODULES = ("qz_sys", "qz_tim", "qz_can", "qz_com", "qz_usb")

HEADER = """\
# Scripting reference

Scripts run in the program's embedded Python and reach the program through the built-in modules
below (`import qz_can`). This page is generated from the modules' own documentation strings by
`docs/make_scripting_reference.py`; in a script, `help(qz_can)` or `help(qz_can.SdoRd)` shows the
same text. Arguments are positional. A failed operation raises the module's `Error` (a subclass of
`Exception`; its `code` attribute holds the result code); an argument outside what a function can
address raises `OverflowError` or `ValueError` before anything is sent; wrong arguments raise
`TypeError`.
"""


def _functions(module):
    # The module dictionary keeps the method table's order.
    return [(name, obj) for name, obj in vars(module).items()
            if inspect.isbuiltin(obj) and not name.startswith("_")]


def _classes(module):
    # Types a script makes itself (qz_can.Dbc); the exception is listed apart.
    return [(name, obj) for name, obj in vars(module).items()
            if inspect.isclass(obj) and not issubclass(obj, BaseException) and not name.startswith("_")
            and obj.__module__ == module.__name__]


def _methods(cls):
    return [(name, obj) for name, obj in vars(cls).items()
            if inspect.ismethoddescriptor(obj) and not name.startswith("_")]


def _method_signature(method):
    # Shown as called on an object: without self.
    signature = inspect.signature(method)
    return signature.replace(parameters=list(signature.parameters.values())[1:])


def _summary(obj):
    return (obj.__doc__ or "").strip().split("\n")[0]


def _block(text):
    return "```text\n" + text.strip("\n") + "\n```\n"


def render():
    """The reference as Markdown text."""
    modules = []
    for name in MODULES:
        try:
            modules.append(importlib.import_module(name))
        except ImportError:
            pass
    out = [HEADER, "\n"]
    out.append("Modules: " + ", ".join("[`%s`](#%s)" % (m.__name__, m.__name__) for m in modules) + ".\n")
    for module in modules:
        out.append("\n## %s\n\n" % module.__name__)
        out.append(_block(module.__doc__ or ""))
        out.append("\n| Function | Summary |\n|---|---|\n")
        for name, function in _functions(module):
            out.append("| `%s` | %s |\n" % (name, _summary(function)))
        for name, cls in _classes(module):
            out.append("| `%s` | %s |\n" % (name, _summary(cls)))
            for method_name, method in _methods(cls):
                out.append("| `%s.%s` | %s |\n" % (name, method_name, _summary(method)))
        for name, function in _functions(module):
            out.append("\n### `%s.%s%s`\n\n" % (module.__name__, name, inspect.signature(function)))
            out.append(_block(function.__doc__ or ""))
        for name, cls in _classes(module):
            out.append("\n### class `%s.%s%s`\n\n" % (module.__name__, name, inspect.signature(cls)))
            out.append(_block(cls.__doc__ or ""))
            for method_name, method in _methods(cls):
                out.append("\n### `%s.%s.%s%s`\n\n" % (module.__name__, name, method_name,
                                                         _method_signature(method)))
                out.append(_block(method.__doc__ or ""))
        error = getattr(module, "Error", None)
        if inspect.isclass(error):
            out.append("\n### exception `%s.Error`\n\n" % module.__name__)
            out.append(_block(error.__doc__ or ""))
    return "".join(out)


if __name__ == "__main__":
    print(render(), end="")
