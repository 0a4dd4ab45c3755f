#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder below its own in the layer list.

The layers, top (depends on nothing) to bottom (depends on everything): a folder may include its own
headers and those of the folders before it. src/main.cpp is the program and may include anything.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAYERS = ["base", "tervodrv6", "tervo32", "can", "comm", "sim", "script", "app", "ui"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
SUFFIXES = (".c", ".h", ".cpp", ".hpp")


def check_folder(folder):
    rank = LAYERS.index(folder)
    faults = []
    top = os.path.join(ROOT, "src", folder)
    for base, _dirs, files in os.walk(top):
        for name in files:
            if not name.endswith(SUFFIXES):
                continue
            path = os.path.join(base, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in LAYERS:
                        continue
                    target = match.group(1)
                    if LAYERS.index(target) > rank:
                        rel = os.path.relpath(path, ROOT)
                        faults.append(f"{rel}:{number}: {folder} must not include {target} "
                                      f"(a folder below it): {line.strip()}")
    return faults


def main():
    faults = []
    for folder in LAYERS:
        if os.path.isdir(os.path.join(ROOT, "src", folder)):
            faults += check_folder(folder)
    unknown = [d for d in os.listdir(os.path.join(ROOT, "src"))
               if os.path.isdir(os.path.join(ROOT, "src", d)) and d not in LAYERS]
    for d in unknown:
        faults.append(f"src/{d}: folder missing from the layer list in {os.path.relpath(__file__, ROOT)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
