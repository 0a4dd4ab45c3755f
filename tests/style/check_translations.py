#!/usr/bin/env python3
"""Fails when a text reaches a German user in English.

Two checks:
- Every text marked for translation (tr(), translate(), AppTr, AppTrFormat, VEXO_TR_NOOP) has its
  German text in translations/vexo_de.ts: lupdate refreshes a copy of the catalogue from the
  sources, and every message it leaves unfinished is a fault.
- A string literal handed straight to a place the user reads (a widget's text, title or tooltip, a
  message box, an interface's status text) without passing the catalogue is a fault. A line that
  means it (a protocol keyword, a file name) says so with the comment `// untranslated: <why>`.

Usage: check_translations.py LUPDATE ALIASES
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CATALOGUE = os.path.join(ROOT, "translations", "vexo_de.ts")

# Calls whose first string argument is shown to the user as it is.
UI_SINKS = (r"setText|setWindowTitle|setToolTip|setStatusTip|setPlaceholderText|setWhatsThis|"
            r"addAction|addMenu|setTitle|showMessage|setLabelText|setTabText|addTab|"
            r"information|warning|critical|question")
UI_LITERAL = re.compile(
    r"\b(?:" + UI_SINKS + r")\((?:\s*(?:this|nullptr|parent|[A-Za-z_][A-Za-z0-9_]*),)?\s*"
    r"(?:QString(?:::fromUtf8)?\(|QStringLiteral\(|QLatin1String\()?\"([^\"\\]|\\.)*[A-Za-z]{2}")
CORE_LITERAL = re.compile(r"\b(?:SetStatus|AddStatusLine)\(\s*(?:std::string\()?\"(?!ERROR: \")")
EXEMPT = "// untranslated:"


def unfinished_messages(lupdate, aliases):
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "vexo_de.ts")
        shutil.copyfile(CATALOGUE, copy)
        cmd = [lupdate, "-silent", "-no-obsolete", "-locations", "none", "-tr-function-alias", aliases,
               "-I", os.path.join(ROOT, "src"), "-I", os.path.join(ROOT, "src", "ui"),
               os.path.join(ROOT, "src"), "-ts", copy]
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            return [f"lupdate failed ({run.returncode}): {run.stderr.strip()}"]
        for context in ET.parse(copy).getroot().iter("context"):
            name = context.findtext("name")
            for message in context.iter("message"):
                translation = message.find("translation")
                if translation is None or translation.get("type") == "unfinished" or not translation.text:
                    faults.append(f"no German text: [{name}] {message.findtext('source')!r}")
    return faults


def literals_without_catalogue():
    faults = []
    for base, _dirs, files in os.walk(os.path.join(ROOT, "src")):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, ROOT)
            pattern = UI_LITERAL if rel.startswith("src/ui/") else CORE_LITERAL
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if EXEMPT in line or line.lstrip().startswith("//"):
                        continue
                    if pattern.search(line):
                        faults.append(f"{rel}:{number}: text shown without the catalogue: {line.strip()}")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1])
        return 2
    faults = unfinished_messages(sys.argv[1], sys.argv[2]) + literals_without_catalogue()
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
