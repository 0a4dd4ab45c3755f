#pragma once
// The script editor's remembered tabs and the error locations of interpreter output: the text
// formats, apart from the windows that use them.
//
// An "OpenedEdit" entry of section "EditLastStatus" reads "\"<path>\" (<line> <column>) (0 0)":
// the tab's file (any length), the zero-based caret line and column, then two numbers that are
// written as 0 and ignored when read.
//
// Threads: plain functions without state.

#include <string>

std::string DxFormatEditStatusEntry(const std::string &path, int line, int column);
// True when the entry holds all five fields (the path not empty); trailing text is ignored.
bool DxParseEditStatusEntry(const std::string &entry, std::string &path, int &line, int &column);

// A line of a Python traceback or syntax error: "File \"<name>\", line <n>" after leading blanks
// (also with an empty name). Sets name and the one-based line number.
bool DxParseErrorLocation(const std::string &text, std::string &name, int &lineNr);
