#!/usr/bin/env python3
"""Fails on a mutable pointer at namespace scope, apart from the allowed ones.

Wiring goes through objects that are handed on (the application core, a module's state, a listener
with its context), never through a process-wide instance pointer. A declaration at column 0 of a raw,
atomic or smart pointer that is not const counts (namespace scope in this tree's formatting).
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# file -> names: the debug log's sink (one per process, written before threads start).
ALLOWED = {
    "src/base/App_debug.cpp": {"LogFile"},
}

DECL = re.compile(
    r"^(?:static |inline )?(?:std::atomic<[^>]*\*>|std::(?:unique|shared)_ptr<.*>|"
    r"[A-Za-z_][A-Za-z0-9_:<>]* ?\*+) ?([A-Za-z_][A-Za-z0-9_]*)(?: = [^(]*| ?\{[^}]*\}|\[[^\]]*\][^(]*)?;")


def main():
    faults = []
    for base, _dirs, files in os.walk(os.path.join(ROOT, "src")):
        for name in sorted(files):
            if not name.endswith((".c", ".cpp", ".h")):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, ROOT)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if line.startswith("const ") or " const " in line.split("=")[0]:
                        continue
                    m = DECL.match(line)
                    if m and m.group(1) not in ALLOWED.get(rel, set()):
                        faults.append(f"{rel}:{number}: mutable namespace-scope pointer: {line.strip()}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
