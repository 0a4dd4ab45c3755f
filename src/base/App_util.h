#pragma once
// Shared utilities that need no window: CAN identifiers, digit grouping, value types of the
// validating edits, program locations and version. The windowed helpers (message boxes, form
// preparation, edit error reports, port lists) live with the user interface.

#include <cstdint>
#include <string>

// ((base + (node AND 0xFF)) AND 0x1FFFFFFF) OR (base AND 0x20000000): the node is added within 29
// bits and the extended-frame flag of the base is carried over.
uint32_t MakeCobId(int32_t node, uint32_t base);

// Inserts "," before the last three characters (4..6 characters) and additionally "." before the last
// six (7 or more): 1234567 -> "1.234,567". Shorter texts stay unchanged.
void GroupDigits(std::string &text);

// Inverse of GroupDigits: removes the first "," and the first "." and converts the rest ("." is the
// decimal separator of the conversion). Returns false for a text that does not convert; `value` is
// then unchanged.
bool ParseGroupedNumber(const std::string &text, double &value);

// Data-type list position (CAN variable type codes 0..9) -> value-type code of the validating edit.
int ValueTypeOfIndex(int index);

// Folder of our python package "qz" and tools: <program dir>/python in the build tree, else
// <prefix>/share/vexo/python for an installed program in <prefix>/bin. No trailing separator.
std::string PythonDir();

// The program's version, compiled in from the build.
std::string GetFileVersionText();

// The parallel-port path is available on Linux.
bool Is64BitWindows();

namespace vexo {

// Full path of the running program (from /proc/self/exe) and its folder.
std::string ExePath();
std::string ExeDir();

} // namespace vexo
