"""Writes Python stub files of the program's built-in modules for the completion server.

qz_can, qz_usb, qz_com, qz_sys and qz_tim are built into the program and exist nowhere else; the
completion server runs in a plain python3. At build time a small host program with the same
modules built in runs write_stubs(), which describes each module as Python source: its functions
with their signatures and documentation strings, its Error class, its plain constants. The method
tables in src/script/Pym_*.cpp stay the one source of all that.
"""

import importlib
import inspect
import os

MODULES = ("qz_sys", "qz_tim", "qz_can", "qz_com", "qz_usb")
_PLAIN = (bool, int, float, str, bytes)


def _indented_doc(doc, indent):
    return indent + repr(doc or "") + "\n"


def _signature(function):
    try:
        return str(inspect.signature(function))
    except (ValueError, TypeError):
        return "(*args)"


def render(module):
    """Python source describing the module."""
    out = ["# Generated at build time from the built-in module of the same name; do not edit.\n",
           repr(module.__doc__ or "") + "\n"]
    for name, value in vars(module).items():
        if name.startswith("_"):
            continue
        if inspect.isbuiltin(value) or inspect.isfunction(value):
            out.append("\n\ndef %s%s:\n" % (name, _signature(value)))
            out.append(_indented_doc(value.__doc__, "    "))
        elif inspect.isclass(value):
            bases = ", ".join(b.__name__ for b in value.__bases__ if b.__module__ == "builtins")
            out.append("\n\nclass %s(%s):\n" % (name, bases or "object"))
            out.append(_indented_doc(value.__doc__, "    "))
            for attr, attr_value in vars(value).items():
                if not attr.startswith("_") and (attr_value is None or isinstance(attr_value, _PLAIN)):
                    out.append("    %s = %r\n" % (attr, attr_value))
        elif value is None or isinstance(value, _PLAIN):
            out.append("\n%s = %r\n" % (name, value))
    return "".join(out)


def write_stubs(out_dir):
    """Writes <module>.py into out_dir for each module that exists; returns their names."""
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for name in MODULES:
        try:
            module = importlib.import_module(name)
        except ImportError:
            continue
        path = os.path.join(out_dir, name + ".py")
        temp = path + ".tmp"
        with open(temp, "w", encoding="utf-8") as f:
            f.write(render(module))
        os.replace(temp, path)
        written.append(name)
    return written
