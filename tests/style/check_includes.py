#!/usr/bin/env python3
"""Fails when a source file includes a header its folder may not use.

Each folder of src/ is one library; MAY_USE is the "may use" column of CONTRIBUTING.md's layer
table: a folder may include its own headers and those of the folders listed for it, nothing else.
The sub-folders of src/ui have a table of their own (UI_MAY_USE). src/main.cpp is the program and
may include anything.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

MAY_USE = {
    "base": [],
    "trace": ["base"],
    "tervodrv6": ["base"],
    # The library hosts the plug-in and shares its call and message formats.
    "tervo32": ["base", "tervodrv6"],
    "can": ["base", "trace"],
    "comm": ["base", "can", "tervo32"],
    "sim": ["base", "tervodrv6", "tervo32", "can", "comm"],
    "script": ["base", "trace", "can", "comm"],
    "edit": ["base"],
    "plot": ["base", "can"],
    "core": ["base", "trace", "tervodrv6", "tervo32", "can", "comm", "sim", "script"],
    "ui": ["base", "trace", "tervodrv6", "tervo32", "can", "comm", "sim", "script", "edit", "plot", "core"],
}

# The windows' folders use the shared controls and helpers below them; the shell, which builds the
# windows, uses them all. A window may include the control center's header (the main window whose
# switch actions and tray it shows), nothing else of the shell.
UI_MAY_USE = {
    "controls": [],
    "editor": ["controls"],
    "config": ["controls"],
    "terminal": ["controls"],
    "canmon": ["controls", "shell/Form_control_center.h", "trace/Form_trace.h", "plot/Form_plot.h",
               "canopen/Form_canopen.h"],
    "trace": ["controls"],
    "plot": ["controls"],
    "canopen": ["controls"],
    "script": ["controls", "editor", "shell/Form_control_center.h"],
    "shell": ["controls", "editor", "config", "terminal", "canmon", "script"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/([A-Za-z0-9_./]+)"')
SUFFIXES = (".c", ".h", ".cpp", ".hpp")


def allowed(target, header, own, table):
    return target == own or target in table or f"{target}/{header}" in table


def source_files(top):
    for base, _dirs, files in os.walk(top):
        for name in sorted(files):
            if name.endswith(SUFFIXES):
                yield os.path.join(base, name)


def check_file(path, folder, table, known, what, root=None):
    """root: only includes that name a file under root count (src/ui: "script/X.h" there may
    also be the script library's header)."""
    faults = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) not in known:
                continue
            target, header = match.group(1), match.group(2)
            if root and not os.path.isfile(os.path.join(root, target, header)):
                continue
            if not allowed(target, header, folder, table):
                rel = os.path.relpath(path, ROOT)
                faults.append(f"{rel}:{number}: {what} {folder} may not use {target}: {line.strip()}")
    return faults


def main():
    faults = []
    src = os.path.join(ROOT, "src")
    for d in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, d)) and d not in MAY_USE:
            faults.append(f"src/{d}: folder missing from MAY_USE in {os.path.relpath(__file__, ROOT)}")
    for folder, table in MAY_USE.items():
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        for path in source_files(top):
            faults += check_file(path, folder, table, MAY_USE, "folder")
    ui = os.path.join(src, "ui")
    if os.path.isdir(ui):
        for d in sorted(os.listdir(ui)):
            top = os.path.join(ui, d)
            if not os.path.isdir(top):
                continue
            if d not in UI_MAY_USE:
                faults.append(f"src/ui/{d}: folder missing from UI_MAY_USE in {os.path.relpath(__file__, ROOT)}")
                continue
            for path in source_files(top):
                faults += check_file(path, d, UI_MAY_USE[d], UI_MAY_USE, "ui folder", ui)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
