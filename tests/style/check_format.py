#!/usr/bin/env python3
"""Formats the tree's C and C++ sources, or (--check) lists the files clang-format would change."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDERS = ("src", "tests", "bench")
SUFFIXES = (".c", ".h", ".cpp", ".hpp")


def sources():
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(ROOT, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(base, name)


def main():
    check = "--check" in sys.argv[1:]
    files = list(sources())
    if not check:
        subprocess.run(["clang-format", "-i", *files], check=True)
        return 0
    # One clang-format run for the whole tree: it names every file it would change.
    result = subprocess.run(["clang-format", "--dry-run", "--Werror", *files], capture_output=True, text=True)
    unformatted = sorted({line.split(":", 1)[0] for line in result.stderr.splitlines()
                          if ": error: code should be clang-formatted" in line})
    for path in unformatted:
        print(f"not formatted: {os.path.relpath(path, ROOT)}")
    if result.returncode != 0 and not unformatted:
        print(result.stderr)
    if result.returncode != 0:
        print("run scripts/format to format them")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
